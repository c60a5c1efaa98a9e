/*
 * Tells Resolume hosts where the FFGL plug-in folders lie, in two separate steps.
 * registerFfglAppPaths derives the folder from the program's own location, keeps it in a shared
 * static and in AppGlobals, and writes it to an INI file. registerFfglInHostConfigs walks a table
 * of host versions and hands each configuration file that exists to the editor for its dialect.
 * One editor copies the XML token by token, the other changes a DOM tree. Both look for the folder
 * itself and for older entries containing "korbo", may ask the user first, and write through
 * saveFile.
 */
#include "services/HostRegistration.h"

#include "app/AppGlobals.h"
#include "app/AskUser.h"
#include "app/LogCategory.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace HostRegistration {

namespace {

// PluginDirectories hosts list folders as path attributes of directory elements inside video.
// ParamStrings hosts list them as value attributes inside a ParamStrings element named
// PluginDirectories, and they are given the folder whose name ends in 64.
enum class Dialect { PluginDirectories, ParamStrings };

struct Host
{
    const char *name;
    // Appended directly to the Documents folder, so it must start with a slash.
    const char *file;
    Dialect dialect;
};

// Version 6 keeps its preferences under a capitalised folder.
const Host Hosts[] = {
    {"Resolume Avenue 3", "/Resolume Avenue 3/preferences/config.xml", Dialect::PluginDirectories},
    {"Resolume Avenue 4", "/Resolume Avenue 4/preferences/config.xml", Dialect::PluginDirectories},
    {"Resolume Arena 4", "/Resolume Arena 4/preferences/config.xml", Dialect::PluginDirectories},
    {"Resolume Avenue 5", "/Resolume Avenue 5/preferences/config.xml", Dialect::PluginDirectories},
    {"Resolume Arena 5", "/Resolume Arena 5/preferences/config.xml", Dialect::PluginDirectories},
    {"Resolume Avenue 6", "/Resolume Avenue 6/Preferences/config.xml", Dialect::ParamStrings},
    {"Resolume Arena 6", "/Resolume Arena 6/Preferences/config.xml", Dialect::ParamStrings},
};

QString &folderValue()
{
    static QString folder;
    return folder;
}

bool askToRegister(const QString &host)
{
    const QMessageBox::StandardButton answer = AskUser::information(
        nullptr, QStringLiteral("Initialization..."),
        QStringLiteral("Found ") + host + QStringLiteral(". ")
            + QStringLiteral("\nDo you want to register KORBO 2 FFGL plug-in for this application?"),
        QMessageBox::Ok | QMessageBox::Ignore);
    // An answer other than Ok counts as a refusal, and the callers then leave the host's file
    // alone.
    return answer == QMessageBox::Ok;
}

bool saveFile(const QString &path, const QByteArray &bytes)
{
    // The bytes go to a temporary file that commit renames over the old one. The conditions run in
    // order, so a failed open or a short write never reaches commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcMsg).noquote() << QStringLiteral("Unable to save the config file:") << path;
        return false;
    }
    return true;
}

} // namespace

QString ffglFolder()
{
    return folderValue();
}

QString appPathsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/SAFFRELL/App Paths.ini");
}

QString registerFfglAppPaths()
{
    const QString programFolder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    folderValue() = programFolder + QDir::separator() + QStringLiteral("ffgl");
    AppGlobals::applicationFolder() = programFolder;
    AppGlobals::pluginFolder() = folderValue();

    QSettings paths(appPathsFile(), QSettings::IniFormat);
    // Both folders share one value: a program in C:\Korbo gives C:\Korbo\ffgl;C:\Korbo\ffgl64.
    const QString value = folderValue() + QStringLiteral(";") + folderValue() + QStringLiteral("64");
    paths.setValue(QStringLiteral("Arena.exe/Path"), value);
    paths.setValue(QStringLiteral("Avenue.exe/Path"), value);
    paths.sync();
    return folderValue();
}

void registerFfglInHostConfigs(const QString &folder, bool silent)
{
    qCDebug(lcMsg).noquote() << QStringLiteral("Korbo FFGL path: ") + folder;
    const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return;
    // The results are not looked at, so a host that fails or is declined does not stop the ones
    // after it.
    for (const Host &host : Hosts) {
        const QString path = documents.first() + QLatin1String(host.file);
        if (!QFile::exists(path))
            continue;
        if (host.dialect == Dialect::PluginDirectories)
            registerInPluginDirectories(QLatin1String(host.name), path, folder, silent);
        else
            registerInParamStrings(QLatin1String(host.name), path, folder + QStringLiteral("64"), silent);
    }
}

bool registerInPluginDirectories(const QString &host, const QString &path, const QString &folder, bool silent)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QByteArray source = in.readAll();
    // Closed before saveFile replaces the same path, because an open handle can block the
    // replacement on Windows.
    in.close();

    QByteArray produced;
    QXmlStreamReader reader(source);
    QXmlStreamWriter writer(&produced);
    writer.setAutoFormatting(true);
    // State of the copy: inVideo limits the search to the video element, directoriesOpen and
    // directoriesDone bracket the one list that is edited, and skipEnd remembers that a start tag
    // was left out.
    bool inVideo = false;
    bool directoriesOpen = false;
    bool directoriesDone = false;
    bool found = false;
    bool removed = false;
    bool skipEnd = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
            writer.writeCurrentToken(reader);
            break;
        case QXmlStreamReader::StartElement: {
            const QStringRef name = reader.name();
            if (name == QLatin1String("video"))
                inVideo = true;
            if (inVideo) {
                if (name == QLatin1String("pluginDirectories") && !directoriesDone) {
                    directoriesOpen = true;
                } else if (name == QLatin1String("directory")) {
                    // Case is ignored, as in Windows paths. With C:\Korbo\ffgl to register,
                    // c:\korbo\FFGL counts as found, while D:\Old Korbo\ffgl is an older entry and
                    // is dropped.
                    const QString listed = reader.attributes().value(QLatin1String("path")).toString();
                    if (listed.compare(folder, Qt::CaseInsensitive) == 0) {
                        found = true;
                    } else if (listed.contains(QLatin1String("korbo"), Qt::CaseInsensitive)) {
                        // An older folder of ours: dropped with its end.
                        removed = true;
                        skipEnd = true;
                        break;
                    }
                }
            }
            writer.writeCurrentToken(reader);
            break;
        }
        case QXmlStreamReader::EndElement:
            // The end of the list is the last place where the folder can still be added as its
            // child, and only here is it known that no entry matched.
            if (directoriesOpen && !directoriesDone && reader.name() == QLatin1String("pluginDirectories")) {
                if (!found) {
                    writer.writeStartElement(QStringLiteral("directory"));
                    writer.writeAttribute(QStringLiteral("path"), folder);
                    writer.writeEndElement();
                }
                // From here on directory elements are copied unchanged, unless another video
                // element starts.
                inVideo = false;
                directoriesDone = true;
            }
            // The start tag was not copied, so its end tag must not be either, or the writer would
            // close the parent element too early. The flag drops the very next end tag, which
            // relies on directory elements having no child elements.
            if (skipEnd) {
                skipEnd = false;
                break;
            }
            writer.writeCurrentToken(reader);
            break;
        default:
            break;
        }
    }
    // A file that does not read to its end as XML is the host's business:
    // what was copied before the fault would lose the rest of it.
    if (reader.hasError()) {
        qCWarning(lcMsg).noquote() << QStringLiteral("The config file is not well-formed and stays as it is:") << path
                                   << reader.errorString();
        return false;
    }
    // Already listed with nothing to drop means no write, hence false. Listed beside an older
    // entry, the file is rewritten without a question, since the folder was registered before.
    if (found && !removed)
        return false;
    if (!found) {
        qCDebug(lcMsg).noquote() << QStringLiteral("Found: ") + host + QStringLiteral(" [config:") + path
                                        + QStringLiteral("]");
        if (!silent && !askToRegister(host))
            return false;
    }
    // An XML declaration must be the very first thing in a file, so surrounding whitespace is cut.
    return saveFile(path, produced.trimmed());
}

bool registerInParamStrings(const QString &host, const QString &path, const QString &folder, bool silent)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QDomDocument document;
    if (!document.setContent(in.readAll())) {
        qCWarning(lcMsg).noquote() << QStringLiteral("The config file is not well-formed and stays as it is:") << path;
        return false;
    }
    in.close();

    const QDomElement root = document.documentElement();
    QDomElement engine;
    // The product element may be the root or a child of it. A missing one gives a null element,
    // whose child lookup is null too, so the loop just moves on to the next name.
    for (const char *product : {"Arena", "Avenue"}) {
        const QDomElement top =
            root.tagName() == QLatin1String(product) ? root : root.firstChildElement(QLatin1String(product));
        engine = top.firstChildElement(QStringLiteral("VideoEngine"));
        if (!engine.isNull())
            break;
    }
    if (engine.isNull()) {
        qCDebug(lcMsg) << "Cannot find VideoEngine tag";
        return false;
    }
    qCDebug(lcMsg).noquote() << QStringLiteral("Found: ") + host + QStringLiteral(" [config:") + path
                                    + QStringLiteral("]");

    // QDomElement is a handle to a shared node: changes made through params, directories or
    // oldEntry change the document that is saved at the end.
    QDomElement params = engine.firstChildElement(QStringLiteral("Params"));
    if (params.isNull()) {
        qCDebug(lcMsg) << "Cannot find Params tag";
        params = document.createElement(QStringLiteral("Params"));
        params.setAttribute(QStringLiteral("name"), QStringLiteral("Params"));
        engine.appendChild(params);
    }
    if (params.firstChildElement(QStringLiteral("ParamStrings")).isNull()) {
        QDomElement strings = document.createElement(QStringLiteral("ParamStrings"));
        strings.setAttribute(QStringLiteral("name"), QStringLiteral("PluginDirectories"));
        params.appendChild(strings);
    }
    QDomElement directories;
    // The search covers all depths below Params and compares the name without regard to case. If
    // several elements match, the last one is used.
    const QDomNodeList all = params.elementsByTagName(QStringLiteral("ParamStrings"));
    for (int i = 0; i < all.size(); ++i) {
        const QDomElement candidate = all.at(i).toElement();
        if (candidate.attribute(QStringLiteral("name")).toLower() == QLatin1String("plugindirectories"))
            directories = candidate;
    }
    bool found = false;
    QDomElement oldEntry;
    if (directories.isNull()) {
        directories = document.createElement(QStringLiteral("ParamStrings"));
        directories.setAttribute(QStringLiteral("name"), QStringLiteral("PluginDirectories"));
        params.appendChild(directories);
    } else {
        // The whole list is read before anything is changed, so an exact match after an older
        // entry is still seen. Of several older entries the last is remembered.
        for (QDomElement child = directories.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            const QString value = child.attribute(QStringLiteral("value"));
            if (value.compare(folder, Qt::CaseInsensitive) == 0)
                found = true;
            else if (value.contains(QLatin1String("korbo"), Qt::CaseInsensitive))
                oldEntry = child;
        }
    }
    // Nothing is written here, and older entries beside the right one stay.
    if (found)
        return true;
    if (!silent && !askToRegister(host))
        return false;
    // An older entry is redirected in place, so the list does not grow and the entry keeps its
    // position; only without one is a new Value appended.
    if (!oldEntry.isNull()) {
        oldEntry.setAttribute(QStringLiteral("value"), folder);
    } else {
        QDomElement entry = document.createElement(QStringLiteral("Value"));
        entry.setAttribute(QStringLiteral("value"), folder);
        directories.appendChild(entry);
    }
    return saveFile(path, document.toByteArray(4));
}

} // namespace HostRegistration
