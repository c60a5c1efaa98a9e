#pragma once

#include <QString>

#include <functional>

class AreaSource;
class Project;

// Resolution of a media file that a source of the project cannot find:
// confirms the file, finds it elsewhere and rewrites the path, or gives up
// (MissingMedia has the rules). A network slave rewrites by the replacement
// pairs its master put in the project properties ("MEDIASREPLACE") and never
// asks; any other machine asks the user with the lost-media dialog.
//
// GUI thread only.
class ProjectMedia
{
public:
    // What the layers above provide, installed once at start-up.
    struct Hooks
    {
        // The IPv4 address of the network interface in use, as text.
        std::function<QString()> localIp4;
        // Notes a source that waits for its media on a slave (the source
        // factory's table).
        std::function<void(AreaSource *source, const QString &path)> noteWaiting;
    };
    static Hooks &hooks();

    // True when path names an existing file (possibly after rewriting it and
    // the source's path); false when the source stays without its file.
    static bool resolveMissingMedia(Project *project, QString &path, AreaSource *source);
};
