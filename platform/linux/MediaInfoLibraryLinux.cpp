/*
 * Produces an HTML report on a media file through the MediaInfo library, which is loaded at run
 * time, so the program can start without it. htmlReport() calls load(), which reuses the loaded
 * library or loads it by the current name and resolves its entry points afresh. Name and library
 * are shared static state without a lock, so a change of name must not overlap a report.
 */
#include "platform/MediaInfoLibrary.h"

#include <QLibrary>

#include <cstddef>
#include <memory>
#include <string>

namespace MediaInfoLibrary {

namespace {

// The library's wide-character interface (wchar_t is UTF-32 here).
using NewFn = void *(*)();
using OpenFn = std::size_t (*)(void *, const wchar_t *);
using OptionFn = const wchar_t *(*)(void *, const wchar_t *, const wchar_t *);
using InformFn = const wchar_t *(*)(void *, std::size_t);
using DeleteFn = void (*)(void *);

// The pointers are valid while the library stays loaded, which is why each report fills its own
// set instead of keeping one.
struct Entries
{
    NewFn create = nullptr;
    OpenFn open = nullptr;
    OptionFn option = nullptr;
    InformFn inform = nullptr;
    DeleteFn destroy = nullptr;
};

QString &nameValue()
{
    static QString name = QStringLiteral("libmediainfo.so.0");
    return name;
}

std::unique_ptr<QLibrary> &library()
{
    static std::unique_ptr<QLibrary> lib;
    return lib;
}

// Loads the library when it is not loaded yet; false leaves nothing loaded.
bool load(Entries &entries)
{
    std::unique_ptr<QLibrary> &lib = library();
    if (!lib || !lib->isLoaded()) {
        lib = std::make_unique<QLibrary>(nameValue());
        if (!lib->load()) {
            lib.reset();
            return false;
        }
    }
    entries.create = reinterpret_cast<NewFn>(lib->resolve("MediaInfo_New"));
    entries.open = reinterpret_cast<OpenFn>(lib->resolve("MediaInfo_Open"));
    entries.option = reinterpret_cast<OptionFn>(lib->resolve("MediaInfo_Option"));
    entries.inform = reinterpret_cast<InformFn>(lib->resolve("MediaInfo_Inform"));
    entries.destroy = reinterpret_cast<DeleteFn>(lib->resolve("MediaInfo_Delete"));
    // A library lacking one of the functions counts as not loadable. It is dropped entirely, so
    // the next call starts over with the name then set.
    if (!entries.create || !entries.open || !entries.option || !entries.inform || !entries.destroy) {
        lib->unload();
        lib.reset();
        return false;
    }
    return true;
}

} // namespace

QString libraryName()
{
    return nameValue();
}

void setLibraryName(const QString &name)
{
    // Unloading here makes the next report load by the new name; otherwise load() would go on
    // using the old library.
    if (library()) {
        library()->unload();
        library().reset();
    }
    nameValue() = name;
}

QString htmlReport(const QString &path)
{
    Entries entries;
    // The failure message is returned in place of the report, whereas a handle that cannot be
    // created gives a null string.
    if (!load(entries))
        return QStringLiteral("Unable to load ") + nameValue();
    void *handle = entries.create();
    if (!handle)
        return QString();
    const std::wstring file = path.toStdWString();
    entries.open(handle, file.c_str());
    // The output format has to be chosen before inform() builds the text.
    entries.option(handle, L"Inform", L"HTML");
    const wchar_t *report = entries.inform(handle, 0);
    // The text belongs to the handle, so it is copied before the handle is destroyed.
    const QString text = report ? QString::fromWCharArray(report) : QString();
    entries.destroy(handle);
    return text;
}

} // namespace MediaInfoLibrary
