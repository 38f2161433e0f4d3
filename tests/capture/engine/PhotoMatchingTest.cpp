// Results are matched to their request by id, whatever order the camera answers in; a result
// no request waits for is dropped.

#include "EngineTestSupport.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureInfo.h"
#include "platform/imaging/ImageCodec.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// A camera that keeps its requests until the test releases them, in any order, with a picture
// whose width tells which request it answers (100 + request id).
class HoldingCamera : public CaptureDevice {
  public:
    explicit HoldingCamera(Description description) : CaptureDevice(std::move(description)) {}
    ~HoldingCamera() override {
        // Destroying a std::thread that is still joinable ends the program, so the last batch of
        // answers is waited for here.
        if (m_thread.joinable())
            m_thread.join();
    }

    void capturePhoto(int requestId, const CapturePhotoSettings&) override {
        // The engine may call this from a different thread than the test that polls held(), so
        // both take the mutex. The id is just stored; no result follows until answer() names it.
        std::lock_guard lock(m_mutex);
        m_held.push_back(requestId);
    }
    bool startRunning(Error*) override {
        m_running = true;
        return true;
    }
    void stopRunning() override { m_running = false; }
    bool isRunning() const override { return m_running; }

    std::vector<int> held() const {
        // Returns a copy, so the caller can index it while further requests come in. Ids are not
        // removed when answered, so the list keeps growing over the camera's life.
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    // Answers these ids, in this order, from a thread of the camera's own.
    void answer(std::vector<int> ids) {
        // Assigning to a joinable std::thread would end the program. A second call therefore
        // blocks until the previous batch has been delivered.
        if (m_thread.joinable())
            m_thread.join();
        // The ids are captured by value because the parameter is gone once this function returns,
        // while the thread is still reading them.
        m_thread = std::thread([this, ids] {
            for (int id : ids) {
                // The capture notice goes out before the photo of the same id, the order in which
                // the tests expect the events.
                deliverPhotoCaptured(id);
                CapturePhoto photo;
                photo.requestId = id;
                // Request 7 gets a picture 107 pixels wide. The height is fixed and the pixels are
                // left unset, since the tests look at the size alone.
                const QImage picture(100 + id, 60, QImage::Format_RGB32);
                photo.fileData = *ImageCodec::encodeJPEG(picture);
                photo.previewPixelBuffer = picture;
                photo.metadata = {{QStringLiteral("Orientation"), 1}};
                deliverPhoto(photo);
            }
        });
    }

  protected:
    void applyAutomaticValues(State&) const override {}

  private:
    mutable std::mutex m_mutex;
    std::vector<int> m_held;
    // Atomic because it is read and written without the mutex.
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

} // namespace

// Three requests are answered in the order third, first, second, with an unknown id in between.
// Both the tag and the picture width must belong to the same request.
TEST_F(EngineTest, ResultsAreMatchedByIdNotByArrivalOrder) {
    auto camera = std::make_shared<HoldingCamera>(syntheticLensDescription(
        CaptureDevicePosition::Back, CaptureDeviceType::WideAngle, {CaptureSessionPreset::Photo}));
    useDevices({camera});
    attachPosition(CameraCaptureDevices::PositionBack);
    startRunning();
    for (const char* tag : {"first", "second", "third"})
        engine()->captureStillImageWithInfo(captureInfo(CaptureFormatJPG, QString::fromLatin1(tag)));
    // The ids are chosen by the engine, so the test can read them only after the requests have
    // reached the camera.
    ASSERT_TRUE(testsupport::waitUntil([&] { return camera->held().size() == 3; }));
    const std::vector<int> ids = camera->held();

    // The camera answers the last request first, and once for a request nobody made.
    camera->answer({ids[2], ids[0] + 1000, ids[0], ids[1]});
    ASSERT_TRUE(target.waitForResults(3));
    // Four answers were sent but three results are awaited. This gives a wrongly forwarded fourth
    // one the chance to show up before the counts are checked.
    QCoreApplication::processEvents();

    ASSERT_EQ(target.photos.size(), 3u);
    EXPECT_TRUE(target.errors.empty());
    const QStringList tags{"third", "first", "second"};
    // Maps arrival position to request position. With ids 1, 2 and 3 the widths would have to be
    // 103, 101 and 102.
    const int order[] = {2, 0, 1};
    for (int i = 0; i < 3; ++i) {
        const auto& photo = target.photos[size_t(i)];
        EXPECT_EQ(photo.info.value(CaptureInfo::TIMER_ID_KEY).toString(), tags[i]);
        auto decoded = ImageCodec::decode(photo.data);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->image.width(), 100 + ids[size_t(order[i])]);
    }
    // The unknown id announced a capture as well, so a count of three shows that its notice was
    // dropped too.
    EXPECT_EQ(target.captured.size(), 3u);
    EXPECT_EQ(target.events.filter(QStringLiteral("captured:")),
              QStringList({"captured:third", "captured:first", "captured:second"}));
    // An empty queue shows that the matched requests were removed and the unknown id left nothing
    // behind.
    EXPECT_TRUE(engine()->photoCaptureQueue().isEmpty());
}

// A request made before a restart must not produce anything afterwards, even though the camera
// still answers it.
TEST_F(EngineTest, ResultsOfAnEarlierSessionAreDropped) {
    auto camera = std::make_shared<HoldingCamera>(syntheticLensDescription(
        CaptureDevicePosition::Back, CaptureDeviceType::WideAngle, {CaptureSessionPreset::Photo}));
    useDevices({camera});
    attachPosition(CameraCaptureDevices::PositionBack);
    startRunning();
    engine()->captureStillImageWithInfo(captureInfo(CaptureFormatJPG, QStringLiteral("old")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return camera->held().size() == 1; }));

    // A new session forgets the request; its late photo must not reach the screen with no info.
    engine()->stopSession();
    startRunning();
    // Waits for the old request to leave the queue, so that the new one is the sole entry when the
    // answers come.
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine()->photoCaptureQueue().isEmpty(); }));
    engine()->captureStillImageWithInfo(captureInfo(CaptureFormatJPG, QStringLiteral("new")));
    // The camera still holds the old id, so two entries mean the new request has arrived.
    ASSERT_TRUE(testsupport::waitUntil([&] { return camera->held().size() == 2; }));
    // Both ids are answered, the old one first, so its late photo passes through the engine before
    // the valid one.
    camera->answer(camera->held());
    ASSERT_TRUE(target.waitForResults(1));
    QCoreApplication::processEvents();
    ASSERT_EQ(target.photos.size(), 1u);
    EXPECT_EQ(target.photos[0].info.value(CaptureInfo::TIMER_ID_KEY).toString(), QStringLiteral("new"));
    // The full event list is compared, so a "captured:" notice or an error for the old request
    // would fail the test as well.
    EXPECT_EQ(target.events, QStringList({"captured:new", "photo:new"}));
}

TEST_F(EngineTest, AGoneTargetReceivesNothing) {
    attachPosition(CameraCaptureDevices::PositionBack);
    setPreset(CaptureDeviceCaptureResolutionHandler::LowPhotoPreset);
    startRunning();
    {
        // Lives in its own block so that it is destroyed with its photo request already made.
        RecordingPhotoTarget screen;
        engine()->setPhotoTargetDelegate(&screen);
        engine()->captureStillImageWithInfo(captureInfo(CaptureFormatJPG));
    }
    // The engine must notice the destruction by itself, as the test never resets the delegate.
    EXPECT_EQ(engine()->photoTargetDelegate(), nullptr);
    // The photo finishes after its screen went away: nothing is called, nothing crashes.
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine()->photoCaptureQueue().isEmpty(); }));
    QCoreApplication::processEvents();
    // The fixture's own target was replaced as delegate, and it must not be used again once its
    // successor is gone.
    EXPECT_TRUE(target.photos.empty());
}

TEST_F(EngineTest, APhotoFinishingWhileCamerasSwitchIsError444) {
    auto camera = std::make_shared<HoldingCamera>(syntheticLensDescription(
        CaptureDevicePosition::Back, CaptureDeviceType::WideAngle, {CaptureSessionPreset::Photo}));
    useDevices({camera});
    attachPosition(CameraCaptureDevices::PositionBack);
    startRunning();
    const QVariantMap info = captureInfo(CaptureFormatJPG, QStringLiteral("mid-switch"));
    engine()->captureStillImageWithInfo(info);
    ASSERT_TRUE(testsupport::waitUntil([&] { return camera->held().size() == 1; }));

    CameraCaptureDevices* devices = engine()->captureDevices();
    // The switch lasts until the result has reached the screen, however late the output's
    // callback queue gets to run on a busy machine.
    std::atomic<bool> delivered{false};
    // The switch is held open on a second thread because the main thread has to stay in
    // waitForResults(), where the result is delivered.
    std::thread switching([&] {
        devices->runConfiguration([&] {
            devices->performWhileSwitching([&] {
                // Answered from inside the switch, so the photo arrives while the engine is marked
                // as switching cameras.
                camera->answer(camera->held());
                while (!delivered)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            });
        });
    });
    // The outcome is stored and asserted later. Leaving the test here would destroy a joinable
    // thread, and its loop would still be waiting for the flag.
    const bool answered = target.waitForResults(1);
    delivered = true;
    switching.join();
    ASSERT_TRUE(answered);
    ASSERT_EQ(target.errors.size(), 1u);
    EXPECT_TRUE(target.photos.empty());
    const Error& error = target.errors[0].error;
    EXPECT_EQ(error.domain, QStringLiteral("NSCocoaErrorDomain"));
    EXPECT_EQ(error.code, 444);
    EXPECT_EQ(error.description,
              QStringLiteral(
                  "Hardware is currently swapping cameras. It is safest to abort here, particularly because "
                  "the output settings can get confused (JPEG vs BGRA) which will cause a crash"));
    ASSERT_TRUE(target.errors[0].info);
    // The error carries the request's unchanged info, which lets the receiver tell which photo
    // failed.
    EXPECT_EQ(*target.errors[0].info, info);
}
