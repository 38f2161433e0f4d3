#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Timer;

// One accelerometer reading in g along the device's axes: x across the screen from left to right,
// y from the bottom edge to the top edge, z out of the screen towards the viewer. An axis that
// points straight up reads -1 (a device held upright in portrait reads y = -1).
struct Acceleration {
    double x = 0;
    double y = 0;
    double z = 0;
};

struct AccelerometerData {
    Acceleration acceleration;
    double timestamp = 0; // seconds since the epoch, on the shared Clock
};

// Where readings come from. read() is called on the main thread, once per update interval.
class AccelerometerSource {
  public:
    virtual ~AccelerometerSource();
    // A sensor of the machine (false for the steady and scripted stand-ins).
    virtual bool isHardware() const = 0;
    virtual QString name() const = 0;
    // The current reading, or none with error set.
    virtual std::optional<Acceleration> read(Error* error) = 0;
};

// A Linux IIO accelerometer: /sys/bus/iio/devices/iio:deviceN with in_accel_{x,y,z}_raw and a
// scale (in_accel_scale or per axis), an optional offset and mount matrix. Readings are
// (raw + offset) x scale in m/s^2, turned into the device's frame by the mount matrix and
// divided by standard gravity.
class IioAccelerometer : public AccelerometerSource {
  public:
    static QString defaultRoot() { return QStringLiteral("/sys/bus/iio/devices"); }
    // The first device under root that has the three raw axes; none when there is none.
    static std::unique_ptr<IioAccelerometer> find(const QString& root = defaultRoot());

    explicit IioAccelerometer(QString deviceDir);
    bool isHardware() const override { return true; }
    QString name() const override;
    std::optional<Acceleration> read(Error* error) override;
    const QString& deviceDir() const { return dir_; }

  private:
    QString dir_;
};

// A machine without an accelerometer: always upright in portrait.
class SteadyAccelerometer : public AccelerometerSource {
  public:
    bool isHardware() const override { return false; }
    QString name() const override { return QStringLiteral("steady"); }
    std::optional<Acceleration> read(Error*) override { return Acceleration{0, -1, 0}; }
};

// Readings a test decides: queued readings are taken one per read, the last one repeats;
// a queued failure answers one read with an error. Thread-safe.
class ScriptedAccelerometer : public AccelerometerSource {
  public:
    explicit ScriptedAccelerometer(Acceleration initial = {0, -1, 0});
    bool isHardware() const override { return true; }
    QString name() const override { return QStringLiteral("scripted"); }
    std::optional<Acceleration> read(Error* error) override;

    // Replaces the queue: every read answers this from now on.
    void setReading(Acceleration reading);
    // Appends a reading to the queue.
    void push(Acceleration reading);
    void pushFailure(Error error);
    int readCount() const;

  private:
    struct Step {
        std::optional<Acceleration> reading;
        Error error;
    };
    mutable std::mutex mutex_;
    std::deque<Step> queue_;
    Acceleration last_;
    int reads_ = 0;
};

// The motion manager of the live camera screens: accelerometer readings at a chosen interval,
// handed to a handler on the main thread. Readings come from the machine's IIO accelerometer,
// else from a steady upright stand-in; tests install a ScriptedAccelerometer. Timers run on the
// shared Clock. Main thread only.
class MotionManager {
  public:
    // Exactly one of data and error is set.
    using AccelerometerHandler = std::function<void(const AccelerometerData* data, const Error* error)>;

    static constexpr double DEFAULT_UPDATE_INTERVAL = 0.1;
    static constexpr double MIN_UPDATE_INTERVAL = 0.005;

    // source nullptr: the default source (see setDefaultSource).
    explicit MotionManager(std::shared_ptr<AccelerometerSource> source = nullptr);
    ~MotionManager();
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    // The machine's accelerometer (found once), or the steady stand-in.
    static std::shared_ptr<AccelerometerSource> machineAccelerometer();
    // What managers made later read from; nullptr puts the machine's back.
    static void setDefaultSource(std::shared_ptr<AccelerometerSource> source);
    static std::shared_ptr<AccelerometerSource> defaultSource();

    AccelerometerSource* source() const { return source_.get(); }
    void setSource(std::shared_ptr<AccelerometerSource> source);

    double accelerometerUpdateInterval() const { return interval_; }
    // Seconds, at least MIN_UPDATE_INTERVAL; a running update stream takes the new interval at once.
    void setAccelerometerUpdateInterval(double seconds);
    bool isAccelerometerAvailable() const;
    bool isAccelerometerActive() const { return timer_ != nullptr; }

    // Starts the stream (the first reading one interval from now). Starting again replaces the
    // handler and restarts the timing.
    void startAccelerometerUpdates(AccelerometerHandler handler);
    void stopAccelerometerUpdates();
    // The latest reading of the stream, none before the first.
    std::optional<AccelerometerData> accelerometerData() const { return latest_; }

  private:
    void schedule();
    void sample();

    std::shared_ptr<AccelerometerSource> source_;
    double interval_ = DEFAULT_UPDATE_INTERVAL;
    AccelerometerHandler handler_;
    std::shared_ptr<Timer> timer_;
    std::optional<AccelerometerData> latest_;
};
