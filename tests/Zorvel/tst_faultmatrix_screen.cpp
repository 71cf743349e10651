// The activities screen under the service's faults: each shows its error in
// place of the collection, and one Reload once the service is well clears it.
#include "Service/ZVClient.h"
#include "Service/ZVCredentialStorage.h"
#include "TestSupport.h"
#include "UI/Controllers/ActivitiesController.h"

#include <QApplication>
#include <QNetworkReply>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Upper bound in milliseconds for each wait until the loading view is gone, well above the 2000 ms
// delay of the slow row.
constexpr int kWait = 15000;

// One data row's fault: the rule the service applies, and whether the test expires every access
// token on the server before adding it, so that the rule meets the refresh request.
struct Fault
{
    FailureRule rule;
    bool expireTokens = false;
};

// Builds a rule for GET with a JSON content type that applies once by default; the "closed before
// the answer" row passes a count of 2 instead.
FailureRule rule(FailureRule::Kind kind, const QString &path, int status, const QByteArray &body,
                 const QByteArray &contentType = "application/json", int count = 1)
{
    FailureRule r;
    r.kind = kind;
    r.path = path;
    r.method = u"GET"_s;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    r.count = count;
    return r;
}

// Counts logouts; the test requires zero, so no fault in the table may make the screen sign the
// user out.
struct NoLogout final : ActivitiesControllerDelegate
{
    int calls = 0;
    void didLogoutSuccessfully() override { ++calls; }
};

} // namespace

// Lets Fault be the type of a QTest data column.
Q_DECLARE_METATYPE(Fault)

class tst_FaultMatrixScreen : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;

private slots:
    // Sets the organization domain and application name before any test runs, then requires a
    // valid test environment.
    void initTestCase()
    {
        QCoreApplication::setOrganizationDomain(u"zorvel.org"_s);
        QCoreApplication::setApplicationName(u"tst_faultmatrix_screen"_s);
        QVERIFY(m_environment.isValid());
    }
    // Runs after each row: drops the stored token and resets the base URL, so the next row starts
    // from scratch.
    void cleanup()
    {
        ZVCredentialStorage::sharedCredentialStorage().removeToken();
        ZVClient::setBaseURLForTesting(QString());
    }

    void errorShownAndReloadClears_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("shown"); // empty: whatever the network stack says, as long as it is something

        using Kind = FailureRule::Kind;
        // The array is missing its closing bracket, which gives the "unterminated array" message
        // expected below.
        const QByteArray list = R"([{"id":"A1","typeId":"T1","comment":"x","status":"running","start":1})";
        QTest::newRow("closed before the answer")
            << Fault {rule(Kind::Close, u"types"_s, 200, {}, "application/json", 2)} << QString();
        // A Delay rule on activities that holds the answer for 2000 ms; the later 2500 ms wait
        // outlasts it.
        FailureRule slow = rule(Kind::Delay, u"activities"_s, 200, {});
        slow.delayMs = 2000;
        QTest::newRow("answer slower than the time-out") << Fault {slow} << u"The request timed out."_s;
        QTest::newRow("truncated JSON body")
            << Fault {rule(Kind::Answer, u"activities"_s, 200, list)}
            << u"The data couldn't be read because it isn't valid JSON (unterminated array)."_s;
        QTest::newRow("2xx with the wrong content type")
            << Fault {rule(Kind::Answer, u"types"_s, 200, "[]", "text/plain")}
            << u"Request failed: unacceptable content-type: text/plain"_s;
        QTest::newRow("401 with HTML") << Fault {rule(Kind::Answer, u"activities"_s, 401, "<html></html>", "text/html")}
                                       << u"Request failed: unauthorized (401)"_s;
        // The method is cleared here, unlike the GET that every other row's rule carries.
        FailureRule refresh = rule(Kind::Answer, u"oauth/token"_s, 500, R"({"error":"server_error"})");
        refresh.method.clear();
        QTest::newRow("refresh answers 500")
            << Fault {refresh, true} << u"Request failed: internal server error (500)"_s;
    }
    void errorShownAndReloadClears()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, shown);

        // A fresh service for each row, so a rule left over from one row cannot reach the next.
        TestService server;
        ZVClient::setBaseURLForTesting(server.baseUrl(), 500);
        // Stores the service's demo tokens, so the controller starts signed in and its first load
        // goes straight to the service.
        const auto tokens = server.demoTokens();
        auto token = std::make_shared<ZVToken>();
        token->setAccessToken(tokens.accessToken);
        token->setRefreshToken(tokens.refreshToken);
        ZVCredentialStorage::sharedCredentialStorage().storeToken(token);
        if (fault.expireTokens)
            server->expireAllAccessTokens();
        server->addFailure(fault.rule);

        NoLogout delegate;
        ActivitiesController controller(QRectF {0, 0, 320, 399});
        controller.setDelegate(&delegate);
        controller.view()->show();
        // The first load has ended once the loading view is gone; the error must be showing by
        // then.
        QTRY_VERIFY_WITH_TIMEOUT(!controller.loadingView(), kWait);
        const QString text = controller.errorTextView()->string();
        if (shown.isEmpty())
            QVERIFY(!text.isEmpty());
        else
            QCOMPARE(text, shown);
        QVERIFY(controller.collectionView()->isHidden());
        QVERIFY(controller.reloadButton()->isVisible());
        // The late answer of a slow row must not overwrite the screen afterwards.
        QTest::qWait(2500);
        QCOMPARE(controller.errorTextView()->string(), text);

        // The reload is expected to succeed, so each rule's count must be used up by the first
        // load.
        QTest::mouseClick(controller.reloadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.loadingView(), kWait);
        QVERIFY2(controller.errorTextView()->string().isEmpty(), qPrintable(controller.errorTextView()->string()));
        QVERIFY(controller.collectionView()->isVisible());
        QVERIFY(!controller.activities().isEmpty());
        QVERIFY(!controller.activityTypes().isEmpty());
        // No fault, including a failed refresh, may lead to a logout.
        QCOMPARE(delegate.calls, 0);
        // Still signed in with the same refresh token.
        const ZVTokenPtr now = ZVCredentialStorage::sharedCredentialStorage().token();
        QVERIFY(now);
        QCOMPARE(now->refreshToken(), tokens.refreshToken);
    }
};

QTEST_MAIN(tst_FaultMatrixScreen)
#include "tst_faultmatrix_screen.moc"
