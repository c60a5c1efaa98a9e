#pragma once

#include <QtGlobal>

// What a source asks of its playback-sync item. The sync items themselves
// (devices, packets, the network stub) live above the model and implement it.
class SourceSyncItem
{
public:
    enum Command { Start = 3, Stop = 4, ToBegin = 8 };

    virtual ~SourceSyncItem() = default;
    // A frame with this stamp waits for the render thread (true) or was taken.
    virtual void setNewFrame(bool ready, qint64 stampMs) = 0;
    // Fills the item's packet and sends it.
    virtual void sendCommand(int command, qint64 value, qint64 positionMs) = 0;
    // The item's index inside its deck, 0 outside decks.
    virtual int index() const = 0;
    // Frames per second of the media (0 when unknown).
    virtual double frameRate() const = 0;
    // The device sends to other machines and this machine is not a slave.
    virtual bool isNetworkedMaster() const = 0;
};
