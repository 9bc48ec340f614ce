#pragma once

// What every fuzz target shares: one application object for the process, and the input as text.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

/// The process's application object, made on first use (Qt's files, settings and text codecs
/// want one). It is deleted at exit, after what AtExit() was given, so that Qt's clean-up
/// routines run before the leak check.
QCoreApplication* App();

/// Runs done at exit, before the application object is deleted (the latest given first).
void AtExit(void (*done)());

inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

/// Stops the process with a message; libFuzzer reports it as a crash with the input.
[[noreturn]] void Fail(const char* what);

} // namespace fuzzsupport
