// The token's archive: exactly three keys, null for an absent field, and a
// decoder that turns any other bytes into "no token" rather than a wrong one.
#include "Service/ZVToken.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_ZVToken : public QObject
{
    Q_OBJECT

private slots:
    // The keys of a QJsonObject come back sorted, so comparing the whole list proves the archive
    // holds exactly these three and nothing else; the refresh token was never set and must appear
    // as a JSON null, and the expiry is written in UTC with its milliseconds kept.
    void encodingWritesThreeKeysWithNullForAbsent()
    {
        ZVToken token;
        token.setAccessToken(u"access"_s);
        token.setExpiresAt(QDateTime::fromMSecsSinceEpoch(1'800'000'000'123, Qt::UTC));
        const QJsonObject archive = QJsonDocument::fromJson(token.encode()).object();
        QCOMPARE(archive.keys(), (QStringList {u"accessToken"_s, u"expiresAt"_s, u"refreshToken"_s}));
        QCOMPARE(archive.value("accessToken"_L1), u"access"_s);
        QVERIFY(archive.value("refreshToken"_L1).isNull());
        QCOMPARE(archive.value("expiresAt"_L1), u"2027-01-15T08:00:00.123Z"_s);

        // A default token still writes all three keys, each of them null, rather than leaving keys
        // out.
        const QJsonObject empty = QJsonDocument::fromJson(ZVToken().encode()).object();
        QCOMPARE(empty.size(), 3);
        for (const QJsonValue &value : empty)
            QVERIFY(value.isNull());
    }

    void decoding_data()
    {
        // An empty optional in an expected column means the decoded field must be absent; isToken
        // false means decode must yield no token at all.
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<bool>("isToken");
        QTest::addColumn<std::optional<QString>>("accessToken");
        QTest::addColumn<std::optional<QString>>("refreshToken");
        QTest::addColumn<std::optional<QDateTime>>("expiresAt");
        const std::optional<QString> none;
        const std::optional<QDateTime> noDate;
        const QDateTime expiry = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

        QTest::newRow("missing keys leave fields absent")
            << R"({"refreshToken": "r"})"_ba << true << none << std::optional(u"r"_s) << noDate;
        QTest::newRow("an empty object is a token without fields") << "{}"_ba << true << none << none << noDate;
        QTest::newRow("date without milliseconds") << R"({"accessToken": "a", "expiresAt": "2027-01-15T08:00:00Z"})"_ba
                                                   << true << std::optional(u"a"_s) << none << std::optional(expiry);
        QTest::newRow("date with an offset is the same instant")
            << R"({"expiresAt": "2027-01-15T10:00:00+02:00"})"_ba << true << none << none << std::optional(expiry);
        QTest::newRow("unknown keys are ignored")
            << R"({"accessToken": "a", "scope": ["x"]})"_ba << true << std::optional(u"a"_s) << none << noDate;
        // From here on every row is refused whole: a field of the wrong JSON type, text that is
        // not a complete object, or input nested far deeper than any archive must not produce even
        // a partial token.
        QTest::newRow("a bare string") << R"("accessToken")"_ba << false << none << none << noDate;
        QTest::newRow("a token as an object")
            << R"({"accessToken": {"value": "a"}})"_ba << false << none << none << noDate;
        QTest::newRow("a date as a number") << R"({"expiresAt": 1800000000})"_ba << false << none << none << noDate;
        QTest::newRow("a truncated archive") << "{\"accessToken\": \"a"_ba << false << none << none << noDate;
        QTest::newRow("deeply nested") << QByteArray(100'000, '[') << false << none << none << noDate;
    }

    void decoding()
    {
        QFETCH(QByteArray, archive);
        QFETCH(bool, isToken);
        // The result is tested for truth and dereferenced like an optional; its fields are only
        // compared when a token came back.
        const auto token = ZVToken::decode(archive);
        QCOMPARE(bool(token), isToken);
        if (!token)
            return;
        QTEST(token->accessToken(), "accessToken");
        QTEST(token->refreshToken(), "refreshToken");
        QTEST(token->expiresAt(), "expiresAt");
    }

    void fromTokenAnswer_data()
    {
        // fromTokenAnswer reads the service's snake_case keys, and the kept refresh token stands
        // in when the answer leaves refresh_token out.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<std::optional<QString>>("keptRefreshToken");
        QTest::addColumn<std::optional<QString>>("accessToken");
        QTest::addColumn<std::optional<QString>>("refreshToken");
        const std::optional<QString> none;
        const std::optional<QString> kept = u"old"_s;

        QTest::newRow("both tokens") << R"({"access_token": "a", "refresh_token": "r", "expires_in": 3600})"_ba << kept
                                     << std::optional(u"a"_s) << std::optional(u"r"_s);
        QTest::newRow("refresh token left out keeps the old one")
            << R"({"access_token": "a"})"_ba << kept << std::optional(u"a"_s) << kept;
        QTest::newRow("refresh token left out, none kept")
            << R"({"access_token": "a"})"_ba << none << std::optional(u"a"_s) << none;
        // An explicit null for refresh_token does not fall back to the kept token: the result has
        // no refresh token even though one was kept.
        QTest::newRow("null entries are absent")
            << R"({"access_token": null, "refresh_token": null})"_ba << kept << none << none;
        // Every row yields a token, even this one whose keys are all unknown, so fromTokenAnswer
        // is expected never to refuse; here both fields end up absent.
        QTest::newRow("the archive's keys are not an answer's")
            << R"({"accessToken": "a", "refreshToken": "r"})"_ba << none << none << none;
    }

    void fromTokenAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(std::optional<QString>, keptRefreshToken);
        const auto token = ZVToken::fromTokenAnswer(QJsonDocument::fromJson(answer).object(), keptRefreshToken);
        QVERIFY(token);
        QTEST(token->accessToken(), "accessToken");
        QTEST(token->refreshToken(), "refreshToken");
        // No row gives an expiry, not even the one carrying expires_in, so fromTokenAnswer is
        // expected to leave expiresAt unset.
        QCOMPARE(token->expiresAt(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(tst_ZVToken)
#include "tst_zvtoken.moc"
