#pragma once

#include <QString>

/// The files the user picked in a file dialog during this run. Page operations that read or
/// write a file take a path a page hands them only when it is one of these or lies inside
/// the data folder, so page content can never name other files on its own.
namespace UserChosenPaths {

/// Records a path returned by a file dialog; empty paths are ignored.
void Remember(const QString& path);
/// Whether path was chosen in a file dialog or lies inside the data folder (links resolved).
bool IsAllowed(const QString& path);
/// Forgets every recorded path (for tests).
void Clear();

} // namespace UserChosenPaths
