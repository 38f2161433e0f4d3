#pragma once

// Small stand-ins for the app's screens, registered into the root's factories. They carry the
// class names of the screens they stand for (the root styles bars and names screen views by class
// name; the namespace does not count) and write every call the root makes into one log.

#include "core/navigation/NavigationNames.h"
#include "core/navigation/NavigationScreens.h"
#include "core/navigation/TopLevelView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableViewController.h"

#include <QStringList>

#include <functional>

namespace navtest {

// What the screens were asked, in order: "<class>.<operation>[ <value>]".
inline QStringList& calls() {
    // A static inside an inline function is one object for the whole program, so the test files
    // that include this header share one log. It keeps growing until someone clears it through the
    // returned reference.
    static QStringList list;
    return list;
}
inline void record(const QString& call) {
    calls().append(call);
}

// Posts a request as the given screen (itself as the object, as the screens do).
template <typename Screen> void postFrom(Screen* screen, const QString& name, const QVariantMap& info = {}) {
    NotificationCenter::defaultCenter().post(name, static_cast<const void*>(screen), info);
}

// Shared answer to the suspend and reawake calls. The name is handed in by the derived class, as a
// base cannot simply ask for it.
class SuspendRecorder : public SuspendableScreen {
  public:
    explicit SuspendRecorder(QString name) : name_(std::move(name)) {}
    void suspendOperations() override { record(name_ + QStringLiteral(".suspendOperations")); }
    void reawakeFromInactiveState() override { record(name_ + QStringLiteral(".reawakeFromInactiveState")); }

  private:
    QString name_;
};

// The first screen of the root. It has just enough of a table for a test to choose a row.
class ProjectsList : public TableViewController, public PreparedScreen, public ProjectsListScreen {
  public:
    ProjectsList() : TableViewController(TableView::Style::Grouped) {}
    void setup() override { record(QStringLiteral("ProjectsList.setup")); }
    // Answers what the test put into newProject; null stands for no new project.
    Project* nwProjectReference() const override { return newProject; }
    int numberOfRowsInSection(TableView*, int) override { return rows; }
    // Reuses a cell when the table has one to spare and otherwise makes one under the same
    // identifier, without which it could not be found again. The cells stay empty, as the tests
    // look only at the selection.
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath&) override {
        auto* cell = table->dequeueReusableCell(QStringLiteral("row"));
        return cell ? cell : new TableViewCell(TableViewCell::Style::Default, QStringLiteral("row"));
    }
    // Selects a row as a tap does.
    void select(int row) {
        // The table must ask for the row count again, since the test may have changed `rows` after
        // the last load.
        tableView()->reloadData();
        tableView()->selectRow(IndexPath(0, row), false);
    }

    Project* newProject = nullptr;
    int rows = 0;
};

class ProjSummary : public ViewController, public ProjectSummaryScreen, public SuspendRecorder {
  public:
    ProjSummary() : SuspendRecorder(QStringLiteral("ProjSummary")) {}
    // Logs the call and also posts a real alert, so that a test can check the text on screen as
    // well as the request.
    void createNoImagesAlert() override {
        record(QStringLiteral("ProjSummary.createNoImagesAlert"));
        AlertController::post(
            QStringLiteral("No Frames"),
            QStringLiteral("This project currently contains no frames. Shoot some frames now?"));
    }
};

class PicsViewController : public ViewController, public PlaybackScreen, public SuspendRecorder {
  public:
    // The name can be replaced because RecordingView derives from this class and has to log its
    // suspend calls under its own name.
    explicit PicsViewController(const QString& name = QStringLiteral("PicsViewController"))
        : SuspendRecorder(name) {}
    void setCurrentImage(int index) override {
        currentImage = index;
        // The prefix is fixed here: called on a RecordingView, this still logs
        // "PicsViewController", unlike the suspend calls.
        record(QStringLiteral("PicsViewController.setCurrentImage %1").arg(index));
    }
    void setAutoplay(bool on) override {
        autoplay = on;
        // The flag is written as a number, "setAutoplay 1" or "setAutoplay 0".
        record(QStringLiteral("PicsViewController.setAutoplay %1").arg(on));
    }
    void setModalPresenterDelegate(PicsViewControllerModalPresenterDelegate*) override {}
    // -1 tells "not set" from image 0, which is a valid index.
    int currentImage = -1;
    bool autoplay = false;
};

class ImagesGalleryView : public ViewController, public SuspendRecorder {
  public:
    ImagesGalleryView() : SuspendRecorder(QStringLiteral("ImagesGalleryView")) {}
};

class AVCameraView2 : public ViewController, public CameraScreen, public SuspendRecorder {
  public:
    AVCameraView2() : SuspendRecorder(QStringLiteral("AVCameraView2")) {}
    void setOptionsForPreset(const QVariantMap& options) override {
        // The options are kept besides the log entry, which names only the call and not its
        // content.
        presetOptions = options;
        record(QStringLiteral("AVCameraView2.setOptionsForPreset"));
    }
    void setConfigurationForNewSession() override {
        record(QStringLiteral("AVCameraView2.setConfigurationForNewSession"));
    }
    void sizePreviewLayer() override { record(QStringLiteral("AVCameraView2.sizePreviewLayer")); }
    // The test plays a running shoot by setting `shooting`.
    bool isRunningTimedShoot() const override { return shooting; }
    QVariantMap presetOptions;
    bool shooting = false;
};

class AdjustTargetView : public ViewController, public SuspendRecorder {
  public:
    AdjustTargetView() : SuspendRecorder(QStringLiteral("AdjustTargetView")) {}
};

class SettingsView : public TableViewController {
  public:
    SettingsView() : TableViewController(TableView::Style::Grouped) {}
};

// Derived from SettingsView so that the lookup by class name is tested against a base that has a
// name of its own.
class DefaultSettingsView : public SettingsView {};

class RemindersView : public TableViewController {
  public:
    RemindersView() : TableViewController(TableView::Style::Grouped) {}
};

class BlackoutPeriodsTable : public TableViewController {
  public:
    BlackoutPeriodsTable() : TableViewController(TableView::Style::Grouped) {}
};

// For these only the class name counts: the root styles and names them by it and asks them
// nothing.
class VideoView : public ViewController {};
class FPSView : public ViewController {};
class ExportQualityView : public ViewController {};
class WiFiTransferView : public ViewController {};
class InfoView : public ViewController {};
class AVCameraDynamicZoomView : public ViewController {};

class MovieExportLoops : public ViewController, public PreparedScreen {
  public:
    void setup() override { record(QStringLiteral("MovieExportLoops.setup")); }
};

// The three setters write to the one log, so their order can be checked too. The time is written
// in its shortest form: 5.0 becomes "setTime 5" and 0.5 becomes "setTime 0.5".
class CameraTimerView : public ViewController, public TimerIntervalScreen {
  public:
    void setPickingMode(int mode) override {
        record(QStringLiteral("CameraTimerView.setPickingMode %1").arg(mode));
    }
    void setAllowZeroValue(bool allow) override {
        record(QStringLiteral("CameraTimerView.setAllowZeroValue %1").arg(allow));
    }
    void setTime(double seconds) override {
        record(QStringLiteral("CameraTimerView.setTime %1").arg(seconds));
    }
};

class PhotoLimitView : public ViewController, public PhotoLimitScreen {
  public:
    void setValue(int limit) override { record(QStringLiteral("PhotoLimitView.setValue %1").arg(limit)); }
};

// The recorder: startUp answers what the test decided (the microphone permission).
class RecordingView : public PicsViewController, public VoiceOverRecorderScreen {
  public:
    RecordingView() : PicsViewController(QStringLiteral("RecordingView")) {}
    // The completion is called before startUp returns, so the outcome is there at once and the
    // test need not wait. The log entry is written first and therefore stands before whatever the
    // completion causes.
    void startUp(std::function<void(bool)> completion) override {
        record(QStringLiteral("RecordingView.startUp"));
        completion(microphoneAllowed());
    }
    // Static, because the root creates the recorder and the test has to decide the answer before
    // that object exists. The value outlives the test: one that sets it to false must set it back
    // to true.
    static bool& microphoneAllowed() {
        static bool allowed = true;
        return allowed;
    }
};

// Plays the creator of preset projects; the test fills in the project and the type it is to
// report.
class ProjPresetCreator : public PresetProjectCreator {
  public:
    Project* lastCreatedProject() const override { return project; }
    int lastProjectType() const override { return type; }
    // The preset type is put into the answer unchanged, so a test can compare it with the
    // presetOptions of the camera and see that the right one was passed on.
    QVariantMap getOptionsDictionaryForInitializingCamera(int presetType) override {
        return {{QStringLiteral("autoStart"), true}, {QStringLiteral("presetType"), presetType}};
    }
    Project* project = nullptr;
    int type = 0;
};

// Every factory of the root filled with the stand-ins.
inline void registerTestScreens(TopLevelView& root) {
    using S = TopLevelView::Screen;
    root.setScreenFactory(S::ProjectsList, [] { return new ProjectsList; });
    root.setScreenFactory(S::ProjSummary, [] { return new ProjSummary; });
    root.setScreenFactory(S::PicsViewController, [] { return new PicsViewController; });
    root.setScreenFactory(S::ImagesGalleryView, [] { return new ImagesGalleryView; });
    root.setScreenFactory(S::AVCameraView2, [] { return new AVCameraView2; });
    root.setScreenFactory(S::AdjustTargetView, [] { return new AdjustTargetView; });
    root.setScreenFactory(S::SettingsView, [] { return new SettingsView; });
    root.setScreenFactory(S::DefaultSettingsView, [] { return new DefaultSettingsView; });
    root.setScreenFactory(S::RemindersView, [] { return new RemindersView; });
    root.setScreenFactory(S::VideoView, [] { return new VideoView; });
    root.setScreenFactory(S::BlackoutPeriodsTable, [] { return new BlackoutPeriodsTable; });
    root.setScreenFactory(S::RecordingView, [] { return new RecordingView; });
    root.setScreenFactory(S::FPSView, [] { return new FPSView; });
    root.setScreenFactory(S::MovieExportLoops, [] { return new MovieExportLoops; });
    root.setScreenFactory(S::ExportQualityView, [] { return new ExportQualityView; });
    root.setScreenFactory(S::CameraTimerView, [] { return new CameraTimerView; });
    root.setScreenFactory(S::PhotoLimitView, [] { return new PhotoLimitView; });
    root.setScreenFactory(S::WiFiTransferView, [] { return new WiFiTransferView; });
    root.setScreenFactory(S::InfoView, [] { return new InfoView; });
    root.setScreenFactory(S::AVCameraDynamicZoomView, [] { return new AVCameraDynamicZoomView; });
}

} // namespace navtest
