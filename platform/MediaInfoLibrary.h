#pragma once

#include <QString>

// Stands in for the media-information DLL: Debian's libmediainfo, opened at
// run time on first use. When it cannot be opened (or lacks an entry point)
// it is let go again and the next call tries anew; the report then says
// "Unable to load " and the library's file name.
//
// GUI thread only.
namespace MediaInfoLibrary {

// The library's file name, "libmediainfo.so.0" unless set (tests point it at
// a missing file).
QString libraryName();
void setLibraryName(const QString &name);

// The library's HTML report of one media file.
QString htmlReport(const QString &path);

} // namespace MediaInfoLibrary
