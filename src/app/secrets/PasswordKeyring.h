#pragma once

#include "text/Failure.h"

#include <QString>

#include <optional>

namespace veltrano {

// A store of passwords outside the settings files, such as the desktop's keyring (DesktopKeyring). The settings
// file then holds only a marker that names the store's entry: "keyring:" followed by the entry's name.
class PasswordKeyring {
public:
    // The keyring is locked, absent, refused the program, or has no such entry. The message says which, never a
    // password.
    class Unavailable : public Failure {
    public:
        using Failure::Failure;
    };

    virtual ~PasswordKeyring() = default;

    virtual QString read(const QString &entry) const = 0;
    virtual void write(const QString &entry, const QString &password) = 0;

    // "PassAut@" + the program's folder: each folder (each installation of one user) has its own entry.
    static QString entryFor(const QString &key, const QString &programFolder);
    static QString markerFor(const QString &entry);
    // The entry that a stored value names, or nullopt when the value is not a marker.
    static std::optional<QString> entryOf(const QString &storedValue);
};

} // namespace veltrano
