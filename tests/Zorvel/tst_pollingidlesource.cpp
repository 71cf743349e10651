// Time away where the desktop only tells the time since the last input: when
// a sequence of looks means the person left or came back, and when to look next.
#include "Platform/PollingIdleSource.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kThresholdMs = 60'000;
const QDateTime kBase = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

class Source final : public PollingIdleSource
{
public:
    Source()
        : PollingIdleSource(kThresholdMs)
    { }
    QString name() const override { return u"test"_s; }

protected:
    void query(std::function<void(std::optional<Look>)>) override { }
};
} // namespace

class tst_PollingIdleSource : public QObject
{
    Q_OBJECT
private slots:
    void looks_data();
    void looks();
    void nextLook_data();
    void nextLook();
};

void tst_PollingIdleSource::looks_data()
{
    // Each look "AT:IDLE" or "AT:IDLE:LOCKED" (seconds: the look's moment, the
    // time since the last input, how long the screen has been locked).
    QTest::addColumn<QStringList>("looks");
    QTest::addColumn<QStringList>("events"); // "left@S" / "back@S", S the moment in seconds
    QTest::addColumn<QList<int>>("nextLooks"); // seconds to the next look after each

    QTest::newRow("present") << QStringList {u"60:30"_s, u"90:10"_s} << QStringList {} << QList {30, 50};
    QTest::newRow("away, then back") << QStringList {u"60:55"_s, u"65:60"_s, u"125:50"_s}
                                     << QStringList {u"left@5"_s, u"back@75"_s} << QList {5, 60, 10};
    QTest::newRow("away the whole time") << QStringList {u"65:60"_s, u"125:120"_s, u"185:180"_s}
                                         << QStringList {u"left@5"_s} << QList {60, 60, 60};
    // Back and gone again between two looks: a return, and away anew from the last input.
    QTest::newRow("back and gone again") << QStringList {u"60:60"_s, u"120:70"_s}
                                         << QStringList {u"left@0"_s, u"back@50"_s, u"left@50"_s} << QList {60, 60};
    // A look a moment off the input that marked the leaving is the same moment.
    QTest::newRow("the same input") << QStringList {u"60:60"_s, u"120:119"_s} << QStringList {u"left@0"_s}
                                    << QList {60, 60};
    // Locked before the threshold: away from the lock on; input on the lock
    // screen is no return, the first input after it is.
    QTest::newRow("locked") << QStringList {u"30:20:25"_s, u"90:1:85"_s, u"150:2"_s}
                            << QStringList {u"left@5"_s, u"back@148"_s} << QList {60, 60, 58};
    QTest::newRow("locked after the last input")
        << QStringList {u"30:20:5"_s} << QStringList {u"left@10"_s} << QList {60};
}

void tst_PollingIdleSource::looks()
{
    QFETCH(QStringList, looks);
    QFETCH(QStringList, events);
    QFETCH(QList<int>, nextLooks);

    Source source;
    QStringList seen;
    connect(&source, &IdleSource::personLeft, this,
            [&](const QDateTime &at) { seen.append(u"left@"_s + QString::number(kBase.secsTo(at))); });
    connect(&source, &IdleSource::personReturned, this,
            [&](const QDateTime &at) { seen.append(u"back@"_s + QString::number(kBase.secsTo(at))); });
    QList<int> scheduled;
    for (const QString &look : looks) {
        const QStringList parts = look.split(u':');
        const QDateTime now = kBase.addSecs(parts[0].toInt());
        PollingIdleSource::Look found {parts[1].toInt() * 1000, std::nullopt};
        if (parts.size() > 2)
            found.lockedSince = now.addSecs(-parts[2].toInt());
        source.observe(found, now);
        scheduled.append(source.lookTimer()->interval() / 1000);
        QVERIFY(source.lookTimer()->isActive());
    }
    QCOMPARE(seen, events);
    QCOMPARE(scheduled, nextLooks);
}

void tst_PollingIdleSource::nextLook_data()
{
    QTest::addColumn<qint64>("idleMs");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("away");
    QTest::addColumn<qint64>("threshold");
    QTest::addColumn<qint64>("expected");
    // Aimed at the first moment the threshold can be reached.
    QTest::newRow("just used") << qint64(0) << false << false << qint64(600'000) << qint64(600'000);
    QTest::newRow("idle a while") << qint64(420'000) << false << false << qint64(600'000) << qint64(180'000);
    // Never closer than a second, so a look landing early does not repeat at once.
    QTest::newRow("a moment short") << qint64(599'900) << false << false << qint64(600'000) << qint64(1'000);
    // While away (or locked) the return can come any time: once a minute.
    QTest::newRow("away") << qint64(900'000) << false << true << qint64(600'000) << qint64(60'000);
    QTest::newRow("locked") << qint64(5'000) << true << false << qint64(600'000) << qint64(60'000);
}

void tst_PollingIdleSource::nextLook()
{
    QFETCH(qint64, idleMs);
    QFETCH(bool, locked);
    QFETCH(bool, away);
    QFETCH(qint64, threshold);
    QFETCH(qint64, expected);
    PollingIdleSource::Look look {idleMs, locked ? std::optional(kBase) : std::nullopt};
    QCOMPARE(PollingIdleSource::nextLookMs(look, threshold, away), expected);
}

QTEST_GUILESS_MAIN(tst_PollingIdleSource)
#include "tst_pollingidlesource.moc"
