#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

class AreaSource;

// A named state of the project's items, kept inside the project. The first
// five fields are stored (in this order); the rest live only while the
// program runs.
struct ProjectSnapshot
{
    QUuid id;             // null for "Base"
    QString name;
    QUuid nodeId;         // the network node it stands for; null when the user made it
    qint32 formatVersion = 131840;
    QByteArray state;     // the items' records; empty until first saved

    QStringList sourceKeys; // ids of the sources it holds one reference on
    QList<QPointer<AreaSource>> heldSources; // the same sources, in the same order
    bool hidden = false;    // not shown, not stored; revived by name or id
};

using ProjectSnapshotMap = QMap<QUuid, ProjectSnapshot>;
