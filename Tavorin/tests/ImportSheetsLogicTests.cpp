// The two import sheets' logic over a real model on a temporary directory: pasted text, files
// (the size edge, a FIFO, bytes that are not UTF-8), QR pictures rendered here, the
// subscription hand-over, and the subscription sheet's fields, errors and cancellation.
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <fstream>

#include "AppModelFixture.h"
#include "FakeSubscriptionFetch.h"
#include "Shell/Import/ImportLogic.h"
#include "Shell/Import/SubscriptionImportLogic.h"
#include "State/ClientFeatures.h"
#include "State/ManagedService.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

using Fetch = FakeSubscriptionFetch;

// Drives ImportLogic and SubscriptionImportLogic without widgets and checks both what the sheet
// would show and what the model has stored. Inputs are made on the spot: text, files written under
// the fixture's root, and pictures drawn by the helpers here. ImportLogic cases wait on the result
// of handle(), or start a file or picture import and then settle until working() is false.
// Subscription cases must queue an answer in fetch before startImport() if a download is to
// happen, and a held answer stays open until it is released or the import is cancelled. Expected
// texts are compared in full, so a changed wording has to be changed here too.
const std::string subscriptionMessage = "暂不支持添加订阅地址，请导入节点链接。";
// One text covers an oversized file, a FIFO, a directory, a missing file and bytes that are not
// UTF-8, so a test seeing it cannot tell which check refused the file.
const std::string unreadableMessage = "无法读取文件，或文件超过 2 MB。";
const std::string noCodeMessage = "图片中没有识别到二维码。";

// The stream closes when the function returns, so the bytes are on disk before an import is
// started on the path.
void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

// A QR code holding `text`, black on white, `scale` pixels per module.
QImage qrImage(const std::string& text, int size = 240) {
    // `size` is the wanted side of the whole picture in pixels, with a quiet zone of 4 modules
    // inside it. The writer may return a larger matrix when the code does not fit, so the image
    // takes its dimensions from the matrix and not from `size`.
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text, size, size);
    QImage image(matrix.width(), matrix.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

// Bitwise CRC-32 as PNG uses it: the register starts with all bits set, takes each byte at the low
// end and is inverted at the end.
std::uint32_t crc32(const QByteArray& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // Without the cast a byte of 0x80 or above could be sign-extended where char is signed,
        // and would disturb the upper 24 bits as well.
        crc ^= static_cast<std::uint8_t>(byte);
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in without a branch. A register of 1 becomes 0 ^ 0xEDB88320, a register of 2
        // just becomes 1.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid small PNG whose header then claims `side` x `side` pixels (CRC fixed up).
QByteArray pngClaiming(std::uint32_t side) {
    // Only the header is altered; the pixel data stays that of the 64-pixel picture, so the test
    // needs no huge file to present a huge size.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        qrImage("x", 64).save(&buffer, "PNG");
    }
    // Signature (8), length (4), "IHDR" (4), width and height (8 from offset 16).
    for (int i = 0; i < 4; ++i) {
        // PNG stores these numbers with the high byte first. For 60000, which is 0xEA60, the four
        // bytes become 00 00 EA 60.
        png[16 + i] = static_cast<char>((side >> (24 - 8 * i)) & 0xFF);
        png[20 + i] = static_cast<char>((side >> (24 - 8 * i)) & 0xFF);
    }
    // The checksum covers the chunk type and its 13 data bytes, offsets 12 to 28, and is stored at
    // 29 to 32. It has to be computed after the new width and height are in place; with a stale
    // one a decoder could reject the header as damaged before its size mattered.
    const std::uint32_t crc = crc32(png.mid(12, 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

class ImportSheetsTest : public AppModelTest {
   protected:
    // Both switches are written on each call to the one shared store, so a later call changes what
    // an earlier one wrote. Tests that hold an "off" and an "on" object together rely on
    // ClientFeatures keeping the values it was built with.
    std::unique_ptr<ClientFeatures> features(bool subscriptions, bool managed = false) {
        flags.setBoolean(preferencekeys::subscriptions, subscriptions);
        flags.setBoolean(preferencekeys::managedServices, managed);
        return std::make_unique<ClientFeatures>(flags, LaunchArguments({"tavorin"}));
    }

    // Waiting this way runs the event loop, which lets a result queued for this thread arrive. A
    // timeout ends only this helper, not the test that called it, so the lines after the call
    // still run.
    void settle(const ImportLogic& logic) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !logic.working(); }, 10'000));
    }

    InMemoryPreferences flags;
    // Lives in the base fixture, so it is destroyed after a model that a derived fixture holds and
    // that was built with its operation.
    Fetch fetch;
};

TEST_F(ImportSheetsTest, pastedTextImportsOrKeepsTheTextWithTheModelsMessage) {
    auto model = makeModel();
    auto flagsOn = features(true);
    ImportLogic logic(*model, *flagsOn);
    int dismissed = 0;
    QObject::connect(&logic, &ImportLogic::dismissRequested, [&] { ++dismissed; });

    // Whitespace alone counts as no input, newlines and tabs included.
    logic.setInput(" \n\t \n");
    EXPECT_FALSE(logic.canImport());

    logic.setInput("ss://not-a-link");
    // The button's condition looks only for some text; whether it is a link is decided in
    // handle(), which then reports the error.
    ASSERT_TRUE(logic.canImport());
    test::waitFor(logic.handle(logic.input()));
    ASSERT_TRUE(logic.error());
    EXPECT_EQ(logic.input(), "ss://not-a-link");
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(model->snapshot().nodes.empty());

    // An active VPN blocks the import. The same untouched text is handed over again once it is
    // off, which shows that the refusal kept it and that the surrounding blanks do no harm.
    model->setVpnActive(true);
    logic.setInput("  " + ssLink + "\n");
    test::waitFor(logic.handle(logic.input()));
    EXPECT_EQ(logic.error(), activeVPNMessage);
    model->setVpnActive(false);

    test::waitFor(logic.handle(logic.input()));
    EXPECT_FALSE(logic.error());
    EXPECT_EQ(logic.input(), "");
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(model->snapshot().nodes.size(), 1u);

    test::waitFor(logic.handle(ssLink + "\n" + trojanLink + "\n" + socksLink));
    // One node from before plus three new ones. The first link is the same as the stored node's,
    // so a count of 3 would mean duplicates were being merged.
    EXPECT_EQ(model->snapshot().nodes.size(), 4u);
}

TEST_F(ImportSheetsTest, anHttpsAddressIsOfferedAsSubscriptionOnlyWithTheFeatureOn) {
    auto model = makeModel();
    auto flagsOff = features(false);
    ImportLogic off(*model, *flagsOff);
    // With the feature off the address ends as an error and is never parked as pending.
    test::waitFor(off.handle("https://x.example/s"));
    EXPECT_EQ(off.error(), subscriptionMessage);
    EXPECT_FALSE(off.pendingSubscription());

    auto flagsOn = features(true);
    ImportLogic on(*model, *flagsOn);
    int dismissed = 0;
    QObject::connect(&on, &ImportLogic::dismissRequested, [&] { ++dismissed; });
    on.setInput("https://x.example/s");
    test::waitFor(on.handle(on.input()));
    // With the feature on, handle() neither imports nor fails: it parks the address and leaves the
    // decision to the question.
    EXPECT_FALSE(on.error());
    EXPECT_EQ(on.pendingSubscription(), "https://x.example/s");
    EXPECT_EQ(on.pendingHost(), "x.example");

    // "取消" keeps the sheet and its text.
    on.clearPendingSubscription();
    EXPECT_FALSE(on.pendingSubscription());
    EXPECT_EQ(on.input(), "https://x.example/s");
    EXPECT_EQ(dismissed, 0);

    // "添加为订阅" keeps the address for the subscription sheet past the question's dismissal.
    test::waitFor(on.handle(on.input()));
    // The order is that of a dialog whose button acts first and whose closing then clears the
    // question. The address must have moved to addingSubscription() by then, or clearing the
    // pending one would lose it.
    on.addPendingSubscription();
    on.clearPendingSubscription();
    EXPECT_EQ(on.addingSubscription(), "https://x.example/s");
    on.subscriptionSheetClosed();
    EXPECT_FALSE(on.addingSubscription());
    // The hand-over itself does not dismiss the import sheet; closing the subscription sheet does,
    // and only once.
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(model->snapshot().nodes.empty());
}

TEST_F(ImportSheetsTest, textsFollowTheSubscriptionFeature) {
    auto model = makeModel();
    auto flagsOff = features(false);
    auto flagsOn = features(true);
    EXPECT_EQ(ImportLogic(*model, *flagsOff).fileNote(), "文件可以是逐行链接、Base64 内容或 Clash YAML。");
    EXPECT_EQ(ImportLogic(*model, *flagsOn).fileNote(), "文件可以是逐行链接、Base64 订阅内容或 Clash YAML。");
    EXPECT_EQ(
        ImportLogic(*model, *flagsOff).linkHint(),
        "支持 ss://、trojan://、socks5://、vless:// 和 vmess://，可一次粘贴多行。重复导入会创建独立节点。"
        "导入链接含有密码，请勿分享。");
    EXPECT_EQ(ImportLogic(*model, *flagsOn).linkHint(),
              "支持 ss://、trojan://、socks5://、vless:// 和 vmess://，可一次粘贴多行。粘贴 HTTPS "
              "地址会作为订阅添加。重复导入会创建独立节点。导入链接含有密码，请勿分享。");
}

TEST_F(ImportSheetsTest, aFileOfTwoMebibytesIsReadAndOneByteMoreIsRefused) {
    auto model = makeModel();
    auto flagsOn = features(true);
    ImportLogic logic(*model, *flagsOn);
    std::string exact = ssLink;
    // Newlines fill the file up to the limit, so the content is still one link and the accepted
    // file gives exactly one node. The refused file differs by a single extra newline.
    exact.resize(ImportLogic::maxFileBytes, '\n');
    writeBytes(root / "exact.txt", exact);
    writeBytes(root / "over.txt", exact + "\n");

    logic.importFile(root / "over.txt");
    // working() is already true when importFile() returns, before the event loop has run;
    // otherwise settle() could return before the reading began.
    EXPECT_TRUE(logic.working());
    settle(logic);
    EXPECT_EQ(logic.error(), unreadableMessage);
    EXPECT_TRUE(model->snapshot().nodes.empty());

    logic.importFile(root / "exact.txt");
    settle(logic);
    EXPECT_FALSE(logic.error());
    EXPECT_EQ(model->snapshot().nodes.size(), 1u);
}

TEST_F(ImportSheetsTest, onlyReadableRegularFilesHoldingUtf8AreImported) {
    auto model = makeModel();
    auto flagsOn = features(true);
    ImportLogic logic(*model, *flagsOn);
    const fs::path fifo = root / "pipe";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so an import that simply opened the path would run into settle()'s time limit.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 0xE9 opens a three-byte sequence in UTF-8 but nothing follows it, so the text is malformed
    // although the rest looks like a link.
    writeBytes(root / "latin1.txt", "ss://caf\xe9");

    // The root is a directory, and /dev/zero is a device that delivers bytes without end, so
    // reading until the end would never finish.
    const std::vector<fs::path> refused{fifo, root, root / "missing.txt", root / "latin1.txt", "/dev/zero"};
    for (const fs::path& path : refused) {
        // The typed text is there to show that a refused file does not replace it.
        logic.setInput("kept");
        logic.importFile(path);
        settle(logic);
        EXPECT_EQ(logic.error(), unreadableMessage) << path;
        EXPECT_EQ(logic.input(), "kept");
    }
    EXPECT_TRUE(model->snapshot().nodes.empty());

    logic.fileChoiceFailed();
    EXPECT_EQ(logic.error(), "无法打开文件。");
}

TEST_F(ImportSheetsTest, aQrPictureRenderedHereImportsItsLink) {
    auto model = makeModel();
    auto flagsOn = features(true);
    ImportLogic logic(*model, *flagsOn);
    ASSERT_TRUE(qrImage(ssLink).save(QString::fromStdString((root / "code.png").string()), "PNG"));
    // Rotated and on a transparent background, as a screenshot or photo may be.
    QImage turned =
        qrImage(trojanLink).convertToFormat(QImage::Format_ARGB32).transformed(QTransform().rotate(90));
    // Light pixels become fully transparent with black beneath. A reader that ignored alpha would
    // see a black square, so the code is found only if the picture is laid on a light ground
    // first. ARGB32 is needed because the grayscale format has no alpha.
    for (int y = 0; y < turned.height(); ++y)
        for (int x = 0; x < turned.width(); ++x)
            if (qGray(turned.pixel(x, y)) > 128) turned.setPixel(x, y, qRgba(0, 0, 0, 0));
    ASSERT_TRUE(turned.save(QString::fromStdString((root / "turned.png").string()), "PNG"));
    // JPEG is lossy, so this code also has to be read with softened edges.
    ASSERT_TRUE(
        qrImage("https://x.example/s").save(QString::fromStdString((root / "sub.jpg").string()), "JPEG"));

    logic.importPicture(root / "code.png");
    settle(logic);
    EXPECT_FALSE(logic.error());
    logic.importPicture(root / "turned.png");
    settle(logic);
    EXPECT_FALSE(logic.error());
    ASSERT_EQ(model->snapshot().nodes.size(), 2u);
    EXPECT_EQ(model->snapshot().nodes[0].name, "SS one");
    EXPECT_EQ(model->snapshot().nodes[1].name, "Trojan");

    logic.importPicture(root / "sub.jpg");
    settle(logic);
    // Text read from a picture takes the same way as pasted text, so an HTTPS address leads to the
    // question and not to an error.
    EXPECT_EQ(logic.pendingSubscription(), "https://x.example/s");
}

TEST_F(ImportSheetsTest, picturesWithoutACodeOrTooLargeToDecodeShowTheNoCodeText) {
    auto model = makeModel();
    auto flagsOn = features(true);
    ImportLogic logic(*model, *flagsOn);
    QImage blank(300, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(QString::fromStdString((root / "blank.png").string()), "PNG"));
    {
        QFile huge(QString::fromStdString((root / "huge.png").string()));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write(pngClaiming(60'000));  // 3.6 gigapixels, far above the allocation limit
    }
    writeBytes(root / "text.png", "not a picture");

    // The four fail at different points: a picture without a code, a size too large to decode,
    // content that is no picture, and a file that was never written.
    for (const char* name : {"blank.png", "huge.png", "text.png", "missing.png"}) {
        logic.importPicture(root / name);
        settle(logic);
        EXPECT_EQ(logic.error(), noCodeMessage) << name;
    }
    // The same picture again runs the check again.
    test::waitFor(logic.handle(ssLink));
    // The successful link has removed the old message, so the one seen after the second look at
    // blank.png must come from a new check.
    EXPECT_FALSE(logic.error());
    logic.importPicture(root / "blank.png");
    settle(logic);
    EXPECT_EQ(logic.error(), noCodeMessage);
}

TEST_F(ImportSheetsTest, aLogicGoneBeforeItsFileIsReadWritesNothing) {
    auto model = makeModel();
    auto flagsOn = features(true);
    writeBytes(root / "one.txt", ssLink);
    auto logic = std::make_unique<ImportLogic>(*model, *flagsOn);
    logic->importFile(root / "one.txt");
    // No events are processed between the start and the destruction, so a result meant for this
    // thread cannot have been delivered yet. The wait afterwards gives a late one the chance to
    // arrive and do damage.
    logic.reset();
    QTest::qWait(100);
    EXPECT_TRUE(model->snapshot().nodes.empty());
}

class SubscriptionSheetTest : public ImportSheetsTest {
   protected:
    std::unique_ptr<AppModel> makeFakeModel() {
        return std::make_unique<AppModel>(storeURL, fetch.operation());
    }
    // The sheet's logic over a model with the steered download; counts its dismissals.
    std::unique_ptr<SubscriptionImportLogic> open(std::string initialURL) {
        model = makeFakeModel();
        flagsOn = features(true);
        auto logic = std::make_unique<SubscriptionImportLogic>(*model, *flagsOn, std::move(initialURL));
        QObject::connect(logic.get(), &SubscriptionImportLogic::dismissRequested, [this] { ++dismissed; });
        return logic;
    }
    // Hides the base fixture's settle() for ImportLogic; this one follows loading().
    void settle(const SubscriptionImportLogic& logic) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !logic.loading(); }, 10'000));
    }

    // Set by open(). Tests that build several logics declare locals of the same names instead and
    // leave these two empty.
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ClientFeatures> flagsOn;
    int dismissed = 0;
};

TEST_F(SubscriptionSheetTest, anInitialAddressFillsTheAddressAndAnEmptyNameWithItsHost) {
    auto model = makeFakeModel();
    auto flagsOn = features(true);
    SubscriptionImportLogic fromImport(*model, *flagsOn, "https://x.example/s");
    fromImport.appear();
    EXPECT_EQ(fromImport.url(), "https://x.example/s");
    EXPECT_EQ(fromImport.name(), "x.example");

    SubscriptionImportLogic typed(*model, *flagsOn, "https://[2001:db8::1]:8443/s");
    // A name set before appear() wins; the host only fills an empty one.
    typed.setName("Mine");
    typed.appear();
    EXPECT_EQ(typed.name(), "Mine");
    EXPECT_EQ(typed.url(), "https://[2001:db8::1]:8443/s");
    SubscriptionImportLogic ipv6(*model, *flagsOn, "https://[2001:db8::1]:8443/s");
    ipv6.appear();
    // The suggested name drops the brackets and the port: [2001:db8::1]:8443 gives 2001:db8::1.
    EXPECT_EQ(ipv6.name(), "2001:db8::1");

    SubscriptionImportLogic fromWindow(*model, *flagsOn, "");
    fromWindow.appear();
    EXPECT_EQ(fromWindow.url(), "");
    EXPECT_EQ(fromWindow.name(), "");
    EXPECT_FALSE(fromWindow.canImport());

    // A later appearance leaves an address the user has changed alone.
    fromImport.setUrl("https://y.example/t");
    fromImport.appear();
    EXPECT_EQ(fromImport.url(), "https://y.example/t");
}

TEST_F(SubscriptionSheetTest, importIsOfferedOnlyWithANameAndAnAddress) {
    auto model = makeFakeModel();
    auto flagsOn = features(true);
    SubscriptionImportLogic logic(*model, *flagsOn, "");
    logic.setName(" \n ");
    logic.setUrl("https://x.example/s");
    EXPECT_FALSE(logic.canImport());
    logic.setName("Sub");
    EXPECT_TRUE(logic.canImport());
    logic.setUrl("");
    EXPECT_FALSE(logic.canImport());
    logic.setUrl(" ");
    EXPECT_TRUE(logic.canImport()) << "the address is not trimmed for this";
}

TEST_F(SubscriptionSheetTest, refusalsShowTheModelsMessageAndKeepTheFields) {
    auto sheet = open("");
    SubscriptionImportLogic& logic = *sheet;
    const struct {
        std::string name, url, message;
    } refusals[] = {
        {std::string(81, 'n'), "https://x.example/s",
         SubscriptionError(SubscriptionError::Case::invalidContent).message()},
        {"Sub", "http://x.example/s", SubscriptionError(SubscriptionError::Case::invalidURL).message()},
    };
    for (const auto& refusal : refusals) {
        logic.setName(refusal.name);
        logic.setUrl(refusal.url);
        logic.startImport();
        settle(logic);
        EXPECT_EQ(logic.error(), refusal.message);
        EXPECT_EQ(logic.name(), refusal.name);
        EXPECT_EQ(logic.url(), refusal.url);
        // The sheet stays usable after a refusal, so the user can correct a field and try again.
        EXPECT_TRUE(logic.canImport());
    }
    fetch.answers.push_back(Fetch::failing(SubscriptionError::Case::network));
    logic.setUrl("https://x.example/s");
    logic.setName("Sub");
    logic.startImport();
    settle(logic);
    EXPECT_EQ(logic.error(), SubscriptionError(SubscriptionError::Case::network).message());
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(model->snapshot().subscriptions.empty());
}

TEST_F(SubscriptionSheetTest, anEightyCharacterNameIsAddedAndTheSheetCloses) {
    auto sheet = open("https://x.example/s");
    SubscriptionImportLogic& logic = *sheet;
    logic.appear();
    logic.setName(std::string(80, 'n'));
    // Held until release(0), which leaves time to look at the sheet while it is loading.
    fetch.answers.push_back(Fetch::heldContent(ssLink + "\n" + trojanLink + "\n"));
    logic.startImport();
    EXPECT_TRUE(logic.loading());
    EXPECT_FALSE(logic.canImport());
    fetch.release(0);
    settle(logic);
    EXPECT_FALSE(logic.error());
    EXPECT_EQ(logic.url(), "") << "the address does not stay in the sheet";
    EXPECT_EQ(dismissed, 1);
    ASSERT_EQ(model->snapshot().subscriptions.size(), 1u);
    EXPECT_EQ(model->snapshot().subscriptions[0].name, std::string(80, 'n'));
    // The address is read from the recorded call because the sheet has cleared its own copy by
    // now.
    EXPECT_EQ(fetch.calls.at(0).url, "https://x.example/s");
}

TEST_F(SubscriptionSheetTest, cancelDuringTheDownloadClosesAtOnceWithNoErrorAndNoSubscription) {
    auto sheet = open("https://x.example/s");
    SubscriptionImportLogic& logic = *sheet;
    logic.appear();
    fetch.answers.push_back(Fetch::heldContent(ssLink, false));
    logic.startImport();
    ASSERT_TRUE(model->updatingSubscriptionID());
    logic.cancel();
    // Checked before any event is processed: cancel() closes the sheet and frees the model itself,
    // without waiting for the download to end.
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(model->updatingSubscriptionID());
    fetch.release(0);  // the late bytes are dropped
    settle(logic);
    EXPECT_FALSE(logic.error());
    EXPECT_TRUE(model->snapshot().subscriptions.empty());
    EXPECT_TRUE(model->snapshot().nodes.empty());
}

TEST_F(SubscriptionSheetTest, disappearingStopsOnlyItsOwnImport) {
    auto model = makeFakeModel();
    auto flagsOn = features(true);
    SubscriptionImportLogic idle(*model, *flagsOn, "");
    const CancellationToken other;
    // Starts an update in the model that belongs to no sheet, with a token of its own through
    // which a wrong cancellation would show.
    AppModelTestProbe::startRefresh(*model, Uuid::random(), other);
    idle.disappear();
    EXPECT_FALSE(other.isCancelled()) << "an update this sheet did not start runs on";
    // Ends the foreign update so that the sheet below can start its own.
    model->cancelSubscriptionUpdate();

    SubscriptionImportLogic logic(*model, *flagsOn, "https://x.example/s");
    logic.appear();
    fetch.answers.push_back(Fetch::heldContent(ssLink));
    logic.startImport();
    logic.disappear();
    // The held answer is never released here, so loading ends only because disappear() cancelled
    // the import.
    settle(logic);
    EXPECT_FALSE(logic.error());
    EXPECT_TRUE(model->snapshot().subscriptions.empty());
}

TEST_F(SubscriptionSheetTest, theAddressHintNamesTheManagedServiceOnlyWhenItIsOn) {
    auto model = makeFakeModel();
    auto flagsOff = features(true, false);
    EXPECT_EQ(SubscriptionImportLogic(*model, *flagsOff, "").addressHint(),
              "请粘贴服务方提供的完整 HTTPS 订阅地址，不要填写后台首页。");
    ManagedService::originOverride = ManagedService::Override{"https://svc.example", std::nullopt};
    auto flagsOn = features(true, true);
    EXPECT_EQ(SubscriptionImportLogic(*model, *flagsOn, "").addressHint(),
              "请粘贴服务方提供的完整订阅地址（https://svc.example/s/"
              "…），不要填写后台首页。也支持其他供应商的 HTTPS 订阅。");
    // The override is static and would carry over into later tests in the same process. The checks
    // above are EXPECTs, so a failed one still reaches this line.
    ManagedService::originOverride.reset();
}

}  // namespace
}  // namespace tavorin::testing
