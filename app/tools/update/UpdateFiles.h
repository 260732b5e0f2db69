// The files around the update dialog: the remembered paths in pathLog.ini,
// the lines of a firmware package list, the save-dialog choice for a
// download category and the dialog's own guess of an update file's type.
#pragma once

#include <QString>

namespace QLV {
namespace UpdateFiles {

// The three remembered paths, in the order of the file.
struct PathCollection {
    QString firstPath;    // read and written back unchanged
    QString updatePath;   // the update file last chosen
    QString downloadPath; // the save path last chosen for a download

    bool operator==(const PathCollection& o) const
    {
        return downloadPath == o.downloadPath && updatePath == o.updatePath && firstPath == o.firstPath;
    }
    bool operator!=(const PathCollection& o) const { return !(*this == o); }
};

// Reads the first line of the file: three paths separated by ';' (further
// fields are ignored). A missing or unreadable file gives the file's own path
// in all three; a line with fewer fields gives it in the missing ones.
PathCollection readPathLog(const QString& file);
// Replaces the file with one line "first;update;download" and no line end.
// The old file stays as it was when the new one cannot be written.
bool writePathLog(const QString& file, const PathCollection& paths);

// One line of a package list.
struct PackageLine {
    enum Kind { Empty, Comment, Version, Command, Entry };
    Kind kind = Empty;
    QString category; // Entry: text before the first '=' (whole line without one)
    QString fileName; // Entry: text after the first '=' (whole line without one)
    QString command;  // Command: text after the first '=' (whole line without one)
};
PackageLine parsePackageLine(const QString& line);

// Full path of a list entry's file: the list's folder, '/', the name as
// written. Empty when the result would lie outside the folder (a name with
// "..", or a link inside the folder that leads out of it).
QString packageEntryPath(const QString& listFolder, const QString& fileName);

// A path that names a package list rather than a single update file.
bool isPackageListPath(const QString& path);

// Extension and file filter of the save dialog for a download category.
struct DownloadTarget {
    QString extension; // empty: none added
    QString filter;
};
DownloadTarget downloadTargetFor(const QString& category);

// How a single update of the category is handed to the transfer thread.
struct UpdateFlags {
    bool isUserDefinedUpdate;
    bool checksumEnabledElement;
};
UpdateFlags updateFlagsFor(const QString& category);

// The type of an update file from its first bytes, else from its path: one
// of "Bitstream", "XML File", "Application", "GammaLUT", "BrefLUT",
// "ShadingLUT", "EEPROM", "UserData", "ColorTransformationLUT",
// "Sensor File", "User".
QString recommendedUpdateType(const QString& path);

} // namespace UpdateFiles
} // namespace QLV
