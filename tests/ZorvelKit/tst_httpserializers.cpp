// The HTTP layer's pure parts: query and body encoding, default headers, the
// manager's base URL, and the JSON response checks with their error texts.
#include "Platform/HTTP/HTTPJSONRequestSerializer.h"
#include "Platform/HTTP/HTTPJSONResponseSerializer.h"
#include "Platform/HTTP/HTTPSessionManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Always the same URL. An empty content type means no Content-Type header at all, which the "no
// type" rows rely on.
HTTPURLResponse responseWith(int status, const QByteArray &contentType)
{
    HTTPURLResponse::HeaderList headers;
    if (!contentType.isEmpty())
        headers.append({"Content-Type", contentType});
    return HTTPURLResponse(QUrl(u"http://127.0.0.1:1/x"_s), status, headers);
}

} // namespace

class tst_HTTPSerializers : public QObject
{
    Q_OBJECT

private slots:
    void queryString_data()
    {
        QTest::addColumn<QVariantMap>("parameters");
        QTest::addColumn<QString>("expected");

        // QVariantMap is ordered by key, so "a" comes out before "b" whatever order the
        // initializer lists them in.
        QTest::newRow("sorted pairs") << QVariantMap {{u"b"_s, 2}, {u"a"_s, u"x y"_s}} << u"a=x%20y&b=2"_s;
        // Every query delimiter is percent-encoded, including = and ?, so a value cannot end its
        // pair or start a new one.
        QTest::newRow("delimiters escaped") << QVariantMap {{u"p"_s, u"&#+%=?"_s}} << u"p=%26%23%2B%25%3D%3F"_s;
        // Non-ASCII text is encoded byte by byte in UTF-8: "ë" becomes %C3%AB.
        QTest::newRow("non-ASCII as UTF-8") << QVariantMap {{u"n"_s, u"Zoë"_s}} << u"n=Zo%C3%AB"_s;
        QTest::newRow("e-mail unchanged")
            << QVariantMap {{u"u"_s, u"first.last@example.org"_s}} << u"u=first.last@example.org"_s;
        // A list repeats its key with "[]" appended, escaped to %5B%5D, once per element in list
        // order.
        QTest::newRow("list") << QVariantMap {{u"k"_s, QVariantList {1, 2}}} << u"k%5B%5D=1&k%5B%5D=2"_s;
        // A nested map names each entry key[subkey], and a boolean is written as the word true.
        QTest::newRow("map") << QVariantMap {{u"m"_s, QVariantMap {{u"s"_s, true}}}} << u"m%5Bs%5D=true"_s;
        QTest::newRow("empty") << QVariantMap {} << QString();
    }
    void queryString()
    {
        QFETCH(QVariantMap, parameters);
        QFETCH(QString, expected);
        // Static, so no serializer instance is needed for the query string.
        QCOMPARE(HTTPRequestSerializer::queryStringFromParameters(parameters), expected);
    }

    void requestEncoding_data()
    {
        QTest::addColumn<bool>("json");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<QVariantMap>>("parameters");
        QTest::addColumn<QString>("expectedURL");
        QTest::addColumn<QByteArray>("expectedBody");
        QTest::addColumn<QString>("expectedContentType");

        const QVariantMap params {{u"a"_s, 1}, {u"b"_s, u"x&y"_s}};
        // For GET the parameters go into the query, leaving no body and no Content-Type.
        QTest::newRow("JSON GET into query") << true << u"GET"_s << u"http://h/p"_s << std::optional(params)
                                             << u"http://h/p?a=1&b=x%26y"_s << QByteArray() << QString();
        // An existing query is kept first, and the new pairs are appended after an ampersand.
        QTest::newRow("GET appends to query") << true << u"GET"_s << u"http://h/p?z=0"_s << std::optional(params)
                                              << u"http://h/p?z=0&a=1&b=x%26y"_s << QByteArray() << QString();
        // The JSON serializer writes compact JSON with keys in map order; & needs no escaping
        // inside a JSON string.
        QTest::newRow("JSON POST body") << true << u"POST"_s << u"http://h/p"_s << std::optional(params)
                                        << u"http://h/p"_s << QByteArray(R"({"a":1,"b":"x&y"})")
                                        << u"application/json; charset=utf-8"_s;
        // A lowercase method is accepted, and the request carries it uppercased, as
        // requestEncoding checks with toUpper.
        QTest::newRow("JSON PUT body") << true << u"put"_s << u"http://h/p"_s << std::optional(params)
                                       << u"http://h/p"_s << QByteArray(R"({"a":1,"b":"x&y"})")
                                       << u"application/json; charset=utf-8"_s;
        // Without parameters even POST gets no body and no Content-Type.
        QTest::newRow("POST without parameters") << true << u"POST"_s << u"http://h/p"_s << std::optional<QVariantMap>()
                                                 << u"http://h/p"_s << QByteArray() << QString();
        // The base serializer form-encodes the body exactly like a query string, with a content
        // type that names no charset.
        QTest::newRow("form POST body") << false << u"POST"_s << u"http://h/p"_s << std::optional(params)
                                        << u"http://h/p"_s << QByteArray("a=1&b=x%26y")
                                        << u"application/x-www-form-urlencoded"_s;
    }
    void requestEncoding()
    {
        QFETCH(bool, json);
        QFETCH(QString, method);
        QFETCH(QString, url);
        QFETCH(std::optional<QVariantMap>, parameters);
        QFETCH(QString, expectedURL);
        QFETCH(QByteArray, expectedBody);
        QFETCH(QString, expectedContentType);

        const std::unique_ptr<HTTPRequestSerializer> serializer
            = json ? std::make_unique<HTTPJSONRequestSerializer>() : std::make_unique<HTTPRequestSerializer>();
        const HTTPRequest request = serializer->requestWithMethod(method, QUrl(url), parameters);
        QCOMPARE(request.HTTPMethod(), method.toUpper());
        // FullyEncoded keeps the percent escapes, so the expected strings compare escape for
        // escape.
        QCOMPARE(request.url().toString(QUrl::FullyEncoded), expectedURL);
        QCOMPARE(request.HTTPBody(), expectedBody);
        // value_or turns a missing header into an empty string, matching the rows that expect
        // none.
        QCOMPARE(request.valueForHTTPHeaderField(u"content-type"_s).value_or(QString()), expectedContentType);
    }

    void defaultHeaders()
    {
        HTTPJSONRequestSerializer serializer;
        serializer.setAuthorizationHeaderFieldWithBearerToken(u"abc"_s);
        // This setter takes the value first and the field name second.
        serializer.setValueForHTTPHeaderField(u"1"_s, u"X-Extra"_s);
        HTTPRequest request = serializer.requestWithMethod(u"GET"_s, QUrl(u"http://h/"_s), std::nullopt);
        // Fields are found whatever the case of the name used to look them up.
        QCOMPARE(request.valueForHTTPHeaderField(u"authorization"_s), u"Bearer abc"_s);
        QCOMPARE(request.valueForHTTPHeaderField(u"x-extra"_s), u"1"_s);

        // Replacing a field leaves one value, whatever the case of its name.
        serializer.setAuthorizationHeaderFieldWithUsername(u"androidClient"_s, u"wombat"_s);
        request = serializer.requestWithMethod(u"GET"_s, QUrl(u"http://h/"_s), std::nullopt);
        // Basic scheme: the username and password joined by a colon, in base64.
        QCOMPARE(request.valueForHTTPHeaderField(u"Authorization"_s), u"Basic YW5kcm9pZENsaWVudDp3b21iYXQ="_s);
        // Counts the raw header entries, because a lookup by name would hide a second
        // Authorization spelled in another case.
        const auto authorizations = std::count_if(
            request.allHTTPHeaderFields().cbegin(), request.allHTTPHeaderFields().cend(),
            [](const auto &header) { return header.first.compare("authorization", Qt::CaseInsensitive) == 0; });
        QCOMPARE(authorizations, 1);

        serializer.clearAuthorizationHeader();
        request = serializer.requestWithMethod(u"GET"_s, QUrl(u"http://h/"_s), std::nullopt);
        // After clearing, the lookup yields an empty optional.
        QVERIFY(!request.valueForHTTPHeaderField(u"Authorization"_s));
    }

    void answerHeaders()
    {
        // Answers and requests read their fields alike: any case, UTF-8 text.
        const HTTPURLResponse response(
            QUrl(u"http://127.0.0.1:1/x"_s), 200,
            {{"content-TYPE", "Application/JSON; Charset=\"UTF-8\""}, {"X-Name", u"Zoë"_s.toUtf8()}});
        QCOMPARE(response.valueForHTTPHeaderField(u"Content-Type"_s), u"Application/JSON; Charset=\"UTF-8\""_s);
        // MIMEType drops the parameters and lowercases the type. textEncodingName takes the
        // charset without its quotes, lowercased.
        QCOMPARE(response.MIMEType(), u"application/json"_s);
        QCOMPARE(response.textEncodingName(), u"utf-8"_s);
        // Header bytes are decoded as UTF-8, so the two bytes of "ë" come back as one character.
        QCOMPARE(response.valueForHTTPHeaderField(u"x-name"_s), u"Zoë"_s);
        // An absent field reads as a null string.
        QVERIFY(response.valueForHTTPHeaderField(u"Location"_s).isNull());
    }

    void baseURL_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        // A slash is added to a base that lacks one before joining, so the last segment "api" is
        // kept rather than replaced.
        QTest::newRow("slash added") << u"http://h:1/oauth/api"_s << u"activities"_s
                                     << u"http://h:1/oauth/api/activities"_s;
        QTest::newRow("slash kept") << u"http://h:1/oauth/api/"_s << u"activities/A-1"_s
                                    << u"http://h:1/oauth/api/activities/A-1"_s;
        QTest::newRow("root") << u"http://h:1"_s << u"types"_s << u"http://h:1/types"_s;
        // An absolute URL ignores the base, and its double slash and query survive unchanged.
        QTest::newRow("absolute wins") << u"http://h:1/oauth/api"_s << u"http://h:1//oauth/token?a=b"_s
                                       << u"http://h:1//oauth/token?a=b"_s;
        // Without a base, an absolute URL passes through as given.
        QTest::newRow("no base") << QString() << u"http://h:1//oauth/token"_s << u"http://h:1//oauth/token"_s;
    }
    void baseURL()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const HTTPSessionManager manager {QUrl(base)};
        QCOMPARE(manager.URLForString(path).toString(QUrl::FullyEncoded), expected);
    }

    void responseValidation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QJsonValue>>("expectedObject");
        // Code 0 means no error, and the description and carriesResponse columns are then not
        // checked.
        QTest::addColumn<qint64>("expectedCode"); // 0: no error
        QTest::addColumn<QString>("expectedDescription");
        // Whether the error's user info holds an HTTPURLResponse under
        // HTTPResponseSerializerResponseKey.
        QTest::addColumn<bool>("carriesResponse");

        using S = HTTPJSONResponseSerializer;
        const std::optional<QJsonValue> none;
        QTest::newRow("200 object") << 200 << QByteArray("application/json") << QByteArray(R"({"a":1})")
                                    << std::optional<QJsonValue>(QJsonObject {{u"a"_s, 1}}) << qint64(0) << QString()
                                    << false;
        // The type is matched without regard to case and its charset parameter is ignored; 201
        // counts as success.
        QTest::newRow("201 array, charset and case")
            << 201 << QByteArray("Application/JSON; charset=UTF-8") << QByteArray("[1]")
            << std::optional<QJsonValue>(QJsonArray {1}) << qint64(0) << QString() << false;
        // A bare scalar is accepted as a whole body, and whitespace around it is allowed.
        QTest::newRow("bare number, text/json") << 200 << QByteArray("text/json") << QByteArray(" 42 ")
                                                << std::optional<QJsonValue>(42) << qint64(0) << QString() << false;
        // 299 still lies in the success range.
        QTest::newRow("bare string, text/javascript")
            << 299 << QByteArray("text/javascript") << QByteArray(R"("x")") << std::optional<QJsonValue>(u"x"_s)
            << qint64(0) << QString() << false;
        // An empty body in the 2xx range gives no object and no error, with or without a content
        // type.
        QTest::newRow("204 empty, no type")
            << 204 << QByteArray() << QByteArray() << none << qint64(0) << QString() << false;
        // Even a non-JSON type passes when the body is empty.
        QTest::newRow("empty body, any type")
            << 200 << QByteArray("text/html") << QByteArray() << none << qint64(0) << QString() << false;
        QTest::newRow("wrong type") << 200 << QByteArray("text/html") << QByteArray("<p>hi</p>") << none
                                    << qint64(S::UnacceptableContentType)
                                    << u"Request failed: unacceptable content-type: text/html"_s << true;
        // A body without any Content-Type is unacceptable; the description then ends right after
        // the colon.
        QTest::newRow("no type") << 200 << QByteArray() << QByteArray("[]") << none
                                 << qint64(S::UnacceptableContentType)
                                 << u"Request failed: unacceptable content-type: "_s << true;
        // The status is checked before the content type, so a 500 with an HTML body reports the
        // status.
        QTest::newRow("500 beats wrong type")
            << 500 << QByteArray("text/html") << QByteArray("<h1>oops</h1>") << none
            << qint64(S::UnacceptableStatusCode) << u"Request failed: internal server error (500)"_s << true;
        QTest::newRow("400") << 400 << QByteArray("application/json") << QByteArray("{}") << none
                             << qint64(S::UnacceptableStatusCode) << u"Request failed: bad request (400)"_s << true;
        QTest::newRow("401") << 401 << QByteArray("application/json") << QByteArray() << none
                             << qint64(S::UnacceptableStatusCode) << u"Request failed: unauthorized (401)"_s << true;
        QTest::newRow("404") << 404 << QByteArray("text/plain") << QByteArray("nope") << none
                             << qint64(S::UnacceptableStatusCode) << u"Request failed: not found (404)"_s << true;
        // 304 fails as well: only 2xx counts as success.
        QTest::newRow("304") << 304 << QByteArray() << QByteArray() << none << qint64(S::UnacceptableStatusCode)
                             << u"Request failed: not modified (304)"_s << true;
        // A code with no phrase of its own gets the generic "server error".
        QTest::newRow("unknown 599") << 599 << QByteArray() << QByteArray() << none << qint64(S::UnacceptableStatusCode)
                                     << u"Request failed: server error (599)"_s << true;
        // Parse failures carry no response, and their description is not pinned.
        QTest::newRow("2xx not JSON") << 200 << QByteArray("application/json") << QByteArray("{oops") << none
                                      << qint64(S::InvalidJSON) << QString() << false;
        // Text after a complete JSON value makes the whole body invalid.
        QTest::newRow("2xx two values") << 200 << QByteArray("application/json") << QByteArray("1, 2") << none
                                        << qint64(S::InvalidJSON) << QString() << false;
    }
    void responseValidation()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QJsonValue>, expectedObject);
        QFETCH(qint64, expectedCode);
        QFETCH(QString, expectedDescription);
        QFETCH(bool, carriesResponse);

        const HTTPJSONResponseSerializer serializer;
        std::optional<Error> error;
        const std::optional<QJsonValue> object
            = serializer.responseObjectForResponse(responseWith(status, contentType), body, &error);
        QCOMPARE(object, expectedObject);
        if (expectedCode == 0) {
            QVERIFY2(!error, qPrintable(error ? error->fullDescription() : QString()));
            return;
        }
        QVERIFY(error);
        QCOMPARE(error->domain(), HTTPResponseSerializerErrorDomain);
        QCOMPARE(error->code(), expectedCode);
        // Rows with an empty expected description skip this comparison.
        if (!expectedDescription.isEmpty())
            QCOMPARE(error->localizedDescription(), expectedDescription);
        const QVariant response = error->userInfo().value(HTTPResponseSerializerResponseKey);
        // canConvert tells whether any response was attached. When one is, its status must be the
        // answer's.
        QCOMPARE(response.canConvert<HTTPURLResponse>(), carriesResponse);
        if (carriesResponse)
            QCOMPARE(response.value<HTTPURLResponse>().statusCode(), status);
    }
};

QTEST_GUILESS_MAIN(tst_HTTPSerializers)
#include "tst_httpserializers.moc"
