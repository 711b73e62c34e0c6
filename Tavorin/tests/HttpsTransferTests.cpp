/*
 * Sends real HTTPS requests to a TLS server inside the test and checks both what the transfer
 * returns and what the server received. The server and each transfer's settings come from the same
 * test authority, which lets the handshake succeed. A test first sets a route, then waits on
 * exchange(), which reads the head before the body, and uses a new transfer for each request.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <string>

#include "Platform/HttpsTransfer.h"
#include "support/TlsTestServer.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;
namespace respond = test::respond;

class HttpsTransferTest : public ::testing::Test {
   protected:
    // The authority must be declared before the server: members are initialised in this order, and
    // the server's initialiser uses it.
    test::TestCertificateAuthority authority;
    test::TlsTestServer server{authority};

    QNetworkRequest request(const std::string& path) const {
        return QNetworkRequest(QUrl(QString::fromStdString(server.url(path))));
    }
};

// The request, method and body are taken by value so that they live in the coroutine's frame
// across suspensions. The transfer is only referenced and must outlive the task.
QCoro::Task<std::pair<ResponseHead, QByteArray>> exchange(HttpsTransfer& transfer, QNetworkRequest request,
                                                          QByteArray method = "GET", QByteArray body = {}) {
    ResponseHead head = co_await transfer.send(std::move(request), std::move(method), std::move(body));
    QByteArray answer = co_await transfer.readBody(1'000);
    co_return std::pair{head, answer};
}

TEST_F(HttpsTransferTest, SendsTheMethodHeadersAndBodyAsGiven) {
    server.route("/client/consent", respond::with(200, R"({"ok":true})"));
    HttpsTransfer transfer(authority.transferSettings());
    QNetworkRequest post = request("/client/consent");
    post.setRawHeader("Content-Type", "application/json");
    post.setRawHeader("Authorization", "Bearer 0123");
    const auto [head, body] = test::waitFor(exchange(transfer, post, "POST", R"({"domainConsent":true})"));
    EXPECT_EQ(head.status, 200);
    // The JSON answer is 11 bytes long.
    EXPECT_EQ(head.declaredLength, 11);
    EXPECT_EQ(body, R"({"ok":true})");

    const auto received = server.requests().at(0);
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.body, R"({"domainConsent":true})");
    // The header was sent as "Content-Type", so this lookup ignores case.
    EXPECT_EQ(received.header("content-type"), "application/json");
    EXPECT_EQ(received.header("Authorization"), "Bearer 0123");

    server.route("/client/auth/account", respond::with(204));
    HttpsTransfer deletion(authority.transferSettings());
    EXPECT_EQ(test::waitFor(exchange(deletion, request("/client/auth/account"), "DELETE")).first.status, 204);
    EXPECT_EQ(server.requests().at(1).method, "DELETE");
}

TEST_F(HttpsTransferTest, RefusalsKeepTheirBodyAndRedirectsAreOnlyReported) {
    server.route("/login", respond::with(401, R"({"error":"unauthorized"})"));
    HttpsTransfer refused(authority.transferSettings());
    // A 401 arrives as an ordinary head and body, not as an exception.
    const auto [head, body] = test::waitFor(exchange(refused, request("/login")));
    EXPECT_EQ(head.status, 401);
    EXPECT_EQ(body, R"({"error":"unauthorized"})");

    server.route("/dir/moved", respond::redirect("next?x=1", 303));
    HttpsTransfer moved(authority.transferSettings());
    const auto redirect = test::waitFor(exchange(moved, request("/dir/moved")));
    EXPECT_EQ(redirect.first.status, 303);
    ASSERT_TRUE(redirect.first.redirectTarget.has_value());
    // The relative target is resolved against the request's own path: "next?x=1" from /dir/moved
    // becomes /dir/next?x=1.
    EXPECT_EQ(redirect.first.redirectTarget->toString().toStdString(), server.url("/dir/next?x=1"));
    EXPECT_EQ(server.requestCount(), 2u);  // not followed
}

TEST_F(HttpsTransferTest, ABodyPastTheLimitStopsReading) {
    // One byte over the limit of 1,000 in exchange(). Chunked answers declare no length, so the
    // excess only shows while reading.
    server.route("/big", respond::chunked(std::string(1'001, 'x'), 100));
    HttpsTransfer transfer(authority.transferSettings());
    try {
        test::waitFor(exchange(transfer, request("/big")));
        ADD_FAILURE() << "accepted";
    } catch (const TransferError& error) {
        EXPECT_EQ(error.errorCase(), TransferError::Case::tooLarge);
    }
}

}  // namespace
}  // namespace tavorin
