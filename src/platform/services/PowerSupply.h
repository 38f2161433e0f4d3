#pragma once

#include <QString>

// The machine's battery as the kernel reports it under /sys/class/power_supply.
//
// Levels run from 0 to 1; a machine without a battery (or one whose level cannot be read) reports
// a negative level and the state Unknown, which callers treat as "nothing to worry about".
class PowerSupply {
  public:
    // The phone platform's battery states, same numbers.
    enum class State { Unknown = 0, Unplugged = 1, Charging = 2, Full = 3 };

    struct Reading {
        float level = -1.0f;
        State state = State::Unknown;
    };

    static QString defaultRoot() { return QStringLiteral("/sys/class/power_supply"); }

    // root: the folder holding one sub-folder per supply (tests pass a fake one).
    explicit PowerSupply(QString root = defaultRoot());

    // Reads the folder afresh on every call.
    Reading read() const;

    const QString& root() const { return root_; }

  private:
    QString root_;
};
