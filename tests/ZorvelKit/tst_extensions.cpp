// Tests of the small extensions: flattening type trees (cycles included),
// colours from packed numbers, and tinting icons.
#include "Extensions/QColor+Extension.h"
#include "Extensions/QImage+Extension.h"
#include "Extensions/QList+Extension.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds types from "A,G1(B,G2(C)),D": a name followed by "(…)" is a group
// with those children, "()" a group with children absent, "[]" a group with
// an empty list.
QList<ActivityTypePtr> build(QStringView outline, qsizetype &at)
{
    // Parses one comma-separated level of the outline. The shared position `at` lets a nested call
    // hand back control right at the ')' that closes its list.
    QList<ActivityTypePtr> list;
    while (at < outline.size() && outline[at] != u')') {
        qsizetype end = at;
        // A name runs up to the next ',', '(', ')' or '['. "AB(C)" gives the name "AB", with `at`
        // stopping on '('.
        while (end < outline.size() && !QStringView(u",()[").contains(outline[end]))
            ++end;
        const QString name = outline.mid(at, end - at).toString();
        at = end;
        ActivityTypePtr type;
        if (at < outline.size() && outline[at] == u'[') {
            auto group = std::make_shared<ActivityTypeGroup>();
            group->setChildren(QList<ActivityTypePtr>());
            // Skips both characters of "[]". The group gets an engaged but empty list.
            at += 2;
            type = group;
        } else if (at < outline.size() && outline[at] == u'(') {
            auto group = std::make_shared<ActivityTypeGroup>();
            ++at;
            // The recursive call stops on ')', and the next step moves past it.
            QList<ActivityTypePtr> children = build(outline, at);
            ++at; // ')'
            // For "()" the list comes back empty and is not set, so children stay absent, as the
            // decoder leaves them.
            if (!children.isEmpty())
                group->setChildren(children);
            type = group;
        } else {
            type = std::make_shared<ActivityType>();
        }
        type->setName(name);
        list.append(type);
        // Moves past the comma so the loop reads the next sibling.
        if (at < outline.size() && outline[at] == u',')
            ++at;
    }
    return list;
}

QList<ActivityTypePtr> build(const QString &outline)
{
    // Starts the shared position at the beginning of the outline.
    qsizetype at = 0;
    return build(outline, at);
}

QString names(const QList<ActivityTypePtr> &types)
{
    QStringList names;
    for (const ActivityTypePtr &type : types)
        names.append(type->name());
    return names.join(u',');
}

std::shared_ptr<ActivityTypeGroup> group(const QString &name)
{
    auto group = std::make_shared<ActivityTypeGroup>();
    group->setName(name);
    return group;
}

ActivityTypePtr plain(const QString &name)
{
    auto type = std::make_shared<ActivityType>();
    type->setName(name);
    return type;
}

// 16 × 16: transparent 3-pixel corners, a half-transparent ring, and an opaque
// many-coloured middle.
QImage icon(QImage::Format format)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Corners are the 3×3 squares where x and y both lie in 0–2 or 13–15. They are tested
            // before the ring, so border pixels inside a corner stay fully transparent.
            const bool corner = (x < 3 || x > 12) && (y < 3 || y > 12);
            const bool ring = x == 0 || y == 0 || x == 15 || y == 15;
            const int alpha = corner ? 0 : ring ? 128 : 255;
            // Red and green step by 16 per pixel, from 0 to 240, so opaque pixels differ in colour
            // from one another.
            image.setPixelColor(x, y, QColor(x * 16, y * 16, 200, alpha));
        }
    }
    // Converting to RGB32 drops alpha, so that row's image is opaque everywhere.
    return image.convertToFormat(format);
}

} // namespace

class tst_Extensions : public QObject
{
    Q_OBJECT

private slots:
    void flatten_data();
    void flatten();
    void flattenEndsOnCycles();
    void flattenDeepNesting();
    void colorWithRGB_data();
    void colorWithRGB();
    void tint_data();
    void tint();
    void tintWithoutColorIsUnchangedCopy();
    void tintOfAbsentImageIsAbsent();
};

void tst_Extensions::flatten_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("expected");

    // Pre-order: each group comes before its children, depth first, before moving to the next
    // sibling.
    QTest::newRow("pre-order") << u"A,G1(B,G2(C)),D"_s << u"A,G1,B,G2,C,D"_s;
    QTest::newRow("empty") << u""_s << u""_s;
    // Groups with absent or empty children are listed, and nothing is added under them.
    QTest::newRow("absent and empty children") << u"A,G(),H[],B"_s << u"A,G,H,B"_s;
    QTest::newRow("deep first child") << u"G1(G2(G3(X)),Y),Z"_s << u"G1,G2,G3,X,Y,Z"_s;
    // Nothing is merged by name; equal names stay as separate entries.
    QTest::newRow("duplicate names kept") << u"A,A,G(A)"_s << u"A,A,G,A"_s;
}

void tst_Extensions::flatten()
{
    QFETCH(QString, tree);
    QFETCH(QString, expected);
    QCOMPARE(names(Extension::flatten(build(tree))), expected);
}

void tst_Extensions::flattenEndsOnCycles()
{
    // A group inside itself, and a loop through two groups: listed again where
    // they recur, never entered twice on one path.
    auto self = group(u"S"_s);
    self->setChildren(QList<ActivityTypePtr> {plain(u"A"_s), self, plain(u"B"_s)});
    // S is listed again as its own child but not entered a second time on the same path, giving
    // S,A,S,B.
    QCOMPARE(names(Extension::flatten({self})), u"S,A,S,B"_s);

    auto g1 = group(u"G1"_s);
    auto g2 = group(u"G2"_s);
    g1->setChildren(QList<ActivityTypePtr> {plain(u"A"_s), g2});
    g2->setChildren(QList<ActivityTypePtr> {g1, plain(u"B"_s)});
    // Root G1 gives G1, A, then G2 entered, G1 listed but not entered (it is on the path), and B.
    // Then C. Root G2 gives G2, G1 entered, A, G2 listed only, and B.
    QCOMPARE(names(Extension::flatten({g1, plain(u"C"_s), g2})), u"G1,A,G2,G1,B,C,G2,G1,A,G2,B"_s);

    // Shared but not cyclic: walked in full wherever it sits.
    auto shared = group(u"X"_s);
    shared->setChildren(QList<ActivityTypePtr> {plain(u"Y"_s)});
    auto h1 = group(u"H1"_s);
    auto h2 = group(u"H2"_s);
    h1->setChildren(QList<ActivityTypePtr> {shared});
    h2->setChildren(QList<ActivityTypePtr> {shared, shared});
    // X is walked in full each time it appears. Only the current path blocks re-entry, not earlier
    // visits.
    QCOMPARE(names(Extension::flatten({h1, h2})), u"H1,X,Y,H2,X,Y,X,Y"_s);

    self->setChildren(std::nullopt); // break the loops so nothing leaks
    g1->setChildren(std::nullopt);
}

void tst_Extensions::flattenDeepNesting()
{
    constexpr int depth = 100'000;
    auto root = group(u"0"_s);
    auto current = root;
    for (int i = 1; i < depth; ++i) {
        auto next = group(QString::number(i));
        current->setChildren(QList<ActivityTypePtr> {next});
        current = next;
    }
    // Drops the second reference so root alone owns the 100,000-level chain.
    current.reset();
    const QList<ActivityTypePtr> flat = Extension::flatten({root});
    // One entry per level, so flatten has to handle 100,000 nested groups.
    QCOMPARE(flat.size(), depth);
    QCOMPARE(flat.first()->name(), u"0"_s);
    QCOMPARE(flat.last()->name(), QString::number(depth - 1));
}

void tst_Extensions::colorWithRGB_data()
{
    QTest::addColumn<quint64>("rgb");
    QTest::addColumn<float>("red");
    QTest::addColumn<float>("green");
    QTest::addColumn<float>("blue");

    QTest::newRow("0 is black") << quint64(0) << 0.0f << 0.0f << 0.0f;
    QTest::newRow("blue byte") << quint64(0x0000FF) << 0.0f << 0.0f << 1.0f;
    // The middle byte 0x80 = 128 gives green 128/255.
    QTest::newRow("orange") << quint64(0xFF8000) << 1.0f << 128 / 255.0f << 0.0f;
    QTest::newRow("white") << quint64(0xFFFFFF) << 1.0f << 1.0f << 1.0f;
    QTest::newRow("bytes apart") << quint64(0x123456) << 0x12 / 255.0f << 0x34 / 255.0f << 0x56 / 255.0f;
    // Bits above the low 24 go into red, which clamps at 1. Green and blue stay 0.
    QTest::newRow("2^24 clamps red") << quint64(0x1000000) << 1.0f << 0.0f << 0.0f;
    // 0x1234567 gives red 0x123, which clamps to 1, green 0x45 and blue 0x67.
    QTest::newRow("above 2^24 keeps green and blue") << quint64(0x1234567) << 1.0f << 0x45 / 255.0f << 0x67 / 255.0f;
    QTest::newRow("largest value") << std::numeric_limits<quint64>::max() << 1.0f << 1.0f << 1.0f;
}

void tst_Extensions::colorWithRGB()
{
    QFETCH(quint64, rgb);
    QFETCH(float, red);
    QFETCH(float, green);
    QFETCH(float, blue);

    const QColor color = Extension::colorWithRGB(rgb);
    QVERIFY(color.isValid());
    QCOMPARE(color.spec(), QColor::Rgb);
    // QCOMPARE on floats compares fuzzily, so 128/255.0f matches a colour stored as 8-bit or
    // 16-bit components.
    QCOMPARE(color.redF(), red);
    QCOMPARE(color.greenF(), green);
    QCOMPARE(color.blueF(), blue);
    QCOMPARE(color.alphaF(), 1.0f);
}

void tst_Extensions::tint_data()
{
    QTest::addColumn<QImage>("source");
    QTest::addColumn<QColor>("color");

    QTest::newRow("ARGB32, red") << icon(QImage::Format_ARGB32) << QColor(255, 0, 0);
    QTest::newRow("premultiplied, type colour")
        << icon(QImage::Format_ARGB32_Premultiplied) << Extension::colorWithRGB(0x336699);
    // RGB32 has no transparency, so every pixel must take the colour.
    QTest::newRow("opaque RGB32: all of it") << icon(QImage::Format_RGB32) << QColor(0, 128, 0);
}

void tst_Extensions::tint()
{
    QFETCH(QImage, source);
    QFETCH(QColor, color);
    // A deep copy taken before tinting, so the check below can show the source is unchanged.
    const QImage before = source.copy();

    const std::optional<QImage> tinted = Extension::imageTintedWithColor(source, color);
    QVERIFY(tinted);
    QCOMPARE(tinted->size(), source.size());
    QCOMPARE(source, before);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            const QColor want = source.pixelColor(x, y);
            const QColor got = tinted->pixelColor(x, y);
            // Alpha comes from the source pixel. Only the colour channels take the tint, and fully
            // transparent pixels are not checked for colour.
            QCOMPARE(got.alpha(), want.alpha());
            if (want.alpha() == 0)
                continue;
            // Half-transparent pixels lose a little precision to premultiplication.
            const int slack = want.alpha() == 255 ? 0 : 2;
            QVERIFY2(qAbs(got.red() - color.red()) <= slack && qAbs(got.green() - color.green()) <= slack
                         && qAbs(got.blue() - color.blue()) <= slack,
                     qPrintable(u"pixel %1,%2 is %3"_s.arg(x).arg(y).arg(got.name(QColor::HexArgb))));
        }
    }
}

void tst_Extensions::tintWithoutColorIsUnchangedCopy()
{
    const QImage source = icon(QImage::Format_ARGB32);
    // Both a disengaged optional and an invalid QColor count as "no colour", and both must return
    // a copy equal to the source.
    for (const std::optional<QColor> &none : {std::optional<QColor>(), std::optional<QColor>(QColor())}) {
        std::optional<QImage> copy = Extension::imageTintedWithColor(source, none);
        QVERIFY(copy);
        QCOMPARE(*copy, source);
        copy->fill(Qt::black); // the copy is the caller's own
        // After the copy is filled black, the source's opaque middle pixel must be untouched, so
        // the two do not share pixel data.
        QCOMPARE(source.pixelColor(8, 8).alpha(), 255);
        QVERIFY(source.pixelColor(8, 8) != QColor(Qt::black));
    }
}

void tst_Extensions::tintOfAbsentImageIsAbsent()
{
    // With no image the result is absent, whether or not a colour is given.
    QVERIFY(!Extension::imageTintedWithColor(std::nullopt, QColor(Qt::red)));
    QVERIFY(!Extension::imageTintedWithColor(std::nullopt, std::nullopt));
}

QTEST_GUILESS_MAIN(tst_Extensions)
#include "tst_extensions.moc"
