#pragma once

class ProjectOutputLink;
class WorkContext;

// Puts the network controller into the running program. Start-up calls these
// in main.cpp; this is the one place that installs the network's hooks:
// - Project::processHooks: node name, master mode, enabling, the node's
//   identity, automatic wake-on-LAN and the OSC input port it announces;
// - SyncNetwork: the playback sync link (state, command 16 to the slaves,
//   command 16 received from the attached master);
// - startupHooks().isNetworkSlave;
// - ProjectMedia's local address (named when a slave misses a media file);
// - the application's aboutToQuit, which ends the network thread (its end
//   tells the other nodes that this one goes offline).
namespace NetworkStartup {

// Call after the application object and before the first Project is made
// (projects copy the hooks when they are built). Again for another work
// context: the hooks then follow it, the connections stay single. GUI thread.
void install(WorkContext *context);

// The output window's link follows the node's network state from now on.
void followNetworkState(ProjectOutputLink *link);

} // namespace NetworkStartup
