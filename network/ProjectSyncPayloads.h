#pragma once

#include "model/Project.h"
#include "network/KorboNetworkController.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

class QDataStream;

// The bytes the project sync exchanges with other machines and keeps in the
// project properties. Writers give Qt's stream forms (Qt_5_9, big-endian);
// readers take bytes from outside: every count and length is checked against
// the bytes left before anything is allocated, reading stops at the first
// error, and a refused input gives false and an empty result.
namespace ProjectSyncPayloads {

// Version word of the element and sources updates.
constexpr qint32 UpdateVersion = 131840;
// The most missing files one media-replacement request may name: each is a
// modal question to the master's operator.
constexpr int MaxMissingFiles = 64;
// The most overlay marks one update may carry.
constexpr int MaxOverlayItems = 100000;

using ReplacePair = QPair<QString, QString>;

// A stream over bytes in memory, version pinned.
void pin(QDataStream &stream);

// The head of an element or sources update: i32 version, QUuid project id.
QByteArray writeUpdateHead(const QUuid &projectId);
bool readUpdateHead(QDataStream &in, quint32 &version, QUuid &projectId);

// CMD_OVERLAY_GFX: i32 count, then per mark i32 kind, two QPointF, QColor.
QByteArray writeOverlay(const QList<OverlayGfxItem> &items);
bool readOverlay(const QByteArray &data, QList<OverlayGfxItem> &out);

// CMD_OSC: QString address, QVariant value.
QByteArray writeOsc(const QString &address, const QVariant &value);
bool readOsc(const QByteArray &data, QString &address, QVariant &value);

// CMD_CURSOR: a QPointF (finite coordinates only).
QByteArray writeCursor(const QPointF &point);
bool readCursor(const QByteArray &data, QPointF &out);

// CMD_MEDIA_REPLACE: a QStringList of missing paths; more than
// MaxMissingFiles is refused.
QByteArray writeFileList(const QStringList &files);
bool readFileList(const QByteArray &data, QStringList &out);

// "MEDIASREPLACE": u32 count, then per pair two QStrings.
QByteArray writeReplacePairs(const QList<ReplacePair> &pairs);
bool readReplacePairs(const QByteArray &data, QList<ReplacePair> &out);

// "NETWORK_SLAVES2": u32 count, then per slave QString name, QUuid id,
// QString MAC text, QByteArray MAC bytes, QHostAddress. The connected flag is
// not stored.
QByteArray writeSlaves(const QList<NetworkSlave> &slaves);
bool readSlaves(const QByteArray &data, QList<NetworkSlave> &out);

// "NETWORK_SLAVES", the older form: u32 count, then the slaves' QUuids.
bool readSlaveIds(const QByteArray &data, QList<QUuid> &out);

// "RESSLV": a QSize.
QByteArray writeSize(const QSize &size);

} // namespace ProjectSyncPayloads
