/*
 * Holds the decisions of the update dialog that need neither widgets nor a camera, as free
 * functions without shared state. Two of them load and store the remembered paths. Two more serve
 * a package run: a list line is parsed first, and the file name it gives is then turned into a
 * path that must stay inside the list's folder. The rest map a category, a path or the first bytes
 * of a file to a save filter, transfer flags or a type name, by ordered tests in which the first
 * match wins.
 */
#include "tools/update/UpdateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

#include <cstdint>
#include <cstring>

namespace QLV {
namespace UpdateFiles {

PathCollection readPathLog(const QString& file)
{
    PathCollection p{file, file, file};
    QFile f(file);
    if (!f.exists() || !f.open(QIODevice::ReadOnly | QIODevice::Text))
        return p;
    QTextStream in(&f);
    // Matches the UTF-8 written by writePathLog; without it, the text stream would decode the file
    // with the system's codec.
    in.setCodec("UTF-8");
    // Empty fields are kept so that positions hold: "a;;c" gives an empty update path and the
    // download path "c". An empty file yields one empty field, so firstPath becomes empty and the
    // other two keep the default.
    const QStringList parts = in.readLine().split(QLatin1Char(';'), Qt::KeepEmptyParts);
    if (parts.size() > 0)
        p.firstPath = parts[0];
    if (parts.size() > 1)
        p.updatePath = parts[1];
    if (parts.size() > 2)
        p.downloadPath = parts[2];
    return p;
}

bool writePathLog(const QString& file, const PathCollection& paths)
{
    // Writes to a temporary file that replaces the old one in commit(). That call also returns
    // false after a failed write, so the write below needs no check of its own.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QString line = paths.firstPath + QLatin1Char(';') + paths.updatePath + QLatin1Char(';') + paths.downloadPath;
    f.write(line.toUtf8());
    return f.commit();
}

// The order of the tests matters: comments and the two keywords are sorted out first, and what is
// left is an entry. "Bitstream=fw/a.bin" gives category "Bitstream" and file "fw/a.bin"; "A=b=c"
// gives file "b=c". Keywords are case-sensitive and nothing is trimmed, so a leading space turns a
// keyword line into an entry.
PackageLine parsePackageLine(const QString& line)
{
    PackageLine l;
    if (line.isEmpty())
        return l;
    if (line.at(0) == QLatin1Char(';')) {
        l.kind = PackageLine::Comment;
        return l;
    }
    if (line.startsWith(QLatin1String("VERSION"))) {
        l.kind = PackageLine::Version;
        return l;
    }
    const int eq = line.indexOf(QLatin1Char('='));
    if (line.startsWith(QLatin1String("EXECUTE_COMMAND"))) {
        l.kind = PackageLine::Command;
        l.command = eq < 0 ? line : line.mid(eq + 1);
        return l;
    }
    l.kind = PackageLine::Entry;
    l.category = eq < 0 ? line : line.left(eq);
    l.fileName = eq < 0 ? line : line.mid(eq + 1);
    return l;
}

namespace {

// Compares text alone, so both paths must be cleaned or canonical beforehand. The closing slash
// keeps "/fw2/a.bin" from counting as inside "/fw", and the size test excludes the folder itself.
bool isInside(const QString& folder, const QString& path)
{
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(base) && path.size() > base.size();
}

} // namespace

QString packageEntryPath(const QString& listFolder, const QString& fileName)
{
    const QString folder = QDir::cleanPath(listFolder);
    const QString full = listFolder + QLatin1Char('/') + fileName;
    // With the folder "/fw", "../a.bin" cleans to "/a.bin" and is refused, while "sub/../a.bin"
    // cleans to "/fw/a.bin" and passes. An empty name cleans to the folder itself and is refused.
    if (!isInside(folder, QDir::cleanPath(full)))
        return QString();
    // Links are followed: the file itself must lie in the folder too.
    const QFileInfo info(full);
    // A missing file has no canonical path, so it passes on the text test alone.
    if (info.exists()) {
        // The folder is resolved as well; otherwise a folder that is itself reached through a link
        // would fail for its own files.
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        if (canonicalFolder.isEmpty() || !isInside(canonicalFolder, info.canonicalFilePath()))
            return QString();
    }
    return full;
}

bool isPackageListPath(const QString& path)
{
    // The extension must be in lower case, the words below may be in any: "ListFile.ini" matches,
    // "LISTFILE.INI" does not. The whole path is searched, folder names included.
    if (!path.contains(QLatin1String(".ini"), Qt::CaseSensitive))
        return false;
    return path.contains(QLatin1String("listfile"), Qt::CaseInsensitive) ||
           path.contains(QLatin1String("packagefile"), Qt::CaseInsensitive);
}

// Order decides for names that fit several tests: "Sensor XML" gives "xml", not "bin". The first
// test needs the exact name, so "Bitstream 2" falls through to the open filter with no extension.
DownloadTarget downloadTargetFor(const QString& c)
{
    auto target = [](const char* ext) {
        return DownloadTarget{QString::fromLatin1(ext), QStringLiteral("Download File (*.%1)").arg(QLatin1String(ext))};
    };
    if (c == QLatin1String("Bitstream") || c == QLatin1String("Application"))
        return target("bin");
    if (c.contains(QLatin1String("XML"), Qt::CaseInsensitive))
        return target("xml");
    if (c.contains(QLatin1String("SHC"), Qt::CaseInsensitive) || c.contains(QLatin1String("PRNU"), Qt::CaseInsensitive))
        return target("prnu");
    if (c.contains(QLatin1String("BREF"), Qt::CaseInsensitive) || c.contains(QLatin1String("DSNU"), Qt::CaseInsensitive))
        return target("dsnu");
    if (c.contains(QLatin1String("Sensor"), Qt::CaseInsensitive))
        return target("bin");
    if (c.contains(QLatin1String("Gamma"), Qt::CaseSensitive))
        return target("dd");
    if (c == QLatin1String("User Data") || c == QLatin1String("UserData"))
        return target("dump");
    return DownloadTarget{QString(), QStringLiteral("Download File (*.*)")};
}

UpdateFlags updateFlagsFor(const QString& category)
{
    UpdateFlags f;
    f.isUserDefinedUpdate = category.contains(QLatin1String("User Defined"), Qt::CaseSensitive);
    // "User" also covers "User Defined" and "UserData", so these go without the checksum flag, as
    // does a category with "Allocation Table" in it.
    f.checksumEnabledElement = !category.contains(QLatin1String("User"), Qt::CaseSensitive) &&
                               !category.contains(QLatin1String("Allocation Table"), Qt::CaseSensitive);
    return f;
}

QString recommendedUpdateType(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gets the same answer as one that nothing recognises.
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("User");
    QByteArray head = f.read(64);
    f.close();
    // The tests below read fixed positions up to byte 31, so a short or empty file is filled up
    // with zeros to keep them in bounds.
    if (head.size() < 32)
        head.append(QByteArray(32 - head.size(), '\0'));
    // Taken after the padding, because append() may move the bytes and leave an earlier pointer
    // dangling.
    const auto* b = reinterpret_cast<const unsigned char*>(head.constData());
    // Puts the lowest byte first, whatever the host's byte order: the bytes 02 80 00 B0 give
    // 0xB0008002.
    auto word = [b](int at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    };
    auto textAt = [&head](int at, const char* text) {
        const int n = static_cast<int>(std::strlen(text));
        return head.size() >= at + n && std::memcmp(head.constData() + at, text, static_cast<size_t>(n)) == 0;
    };

    // Twelve bytes, 20 to 31, must all be 0xFF. The zero padding keeps a file shorter than 32
    // bytes from passing.
    bool allFF = true;
    for (int i = 20; i <= 31; ++i)
        allFF = allFF && b[i] == 0xFF;
    if (allFF || textAt(16, "Bitstream"))
        return QStringLiteral("Bitstream");
    // The three leading bytes are the UTF-8 byte order mark.
    if (textAt(0, "\xEF\xBB\xBF<?xml") || textAt(16, "XML File"))
        return QStringLiteral("XML File");
    const uint32_t w0 = word(0);
    if (w0 == 0xB0008002u)
        return QStringLiteral("Application");
    if (w0 == 0x43414143u && (word(8) == 0xB0008002u || word(4) == 0))
        return QStringLiteral("Application");
    // An application image behind a leading size word.
    if (w0 == 0x00004000u && word(4) == 0x43414143u)
        return QStringLiteral("Application");

    // Reached when the content gave no answer. The path is in upper case here, so a new keyword
    // must be too. Folder names count, and the earlier test wins: "/sensor/gamma.bin" gives
    // "GammaLUT".
    const QString p = path.toUpper();
    if (p.contains(QLatin1String("GAMMA")))
        return QStringLiteral("GammaLUT");
    if (p.contains(QLatin1String("BREF")))
        return QStringLiteral("BrefLUT");
    if (p.contains(QLatin1String("SHADING")))
        return QStringLiteral("ShadingLUT");
    if (p.contains(QLatin1String("EEPROM")))
        return QStringLiteral("EEPROM");
    if (p.contains(QLatin1String("USERDATA")))
        return QStringLiteral("UserData");
    if (p.contains(QLatin1String("COLOR")) || p.contains(QLatin1String("CCM")) || p.contains(QLatin1String("CTC")))
        return QStringLiteral("ColorTransformationLUT");
    if (p.contains(QLatin1String("SENSOR")) || p.contains(QLatin1String(".MK")))
        return QStringLiteral("Sensor File");
    return QStringLiteral("User");
}

} // namespace UpdateFiles
} // namespace QLV
