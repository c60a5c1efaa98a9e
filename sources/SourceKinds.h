#pragma once

class SourcesFactory;

// Type ids of the source kinds: the value of AreaSource::sourceType and the
// type word of the sources block.
namespace SourceKinds {
enum Type {
    AgentBind = 1,
    Image = 3, // also what the default source reports
    FFmpegMovie = 4,
    Camera = 5,
    Color = 8,
    Deck = 9,
    FFmpegDevice = 10,
    QmlSketch = 11,
    Spout = 12,
    SystemMovie = 13,
    Mixer = 14,
    Audio = 15,
    Ndi = 16,
};
} // namespace SourceKinds

// Registers every source kind this folder builds with the factory. Kinds not
// registered here are refused by the factory with a log line.
void registerSourceKinds(SourcesFactory &factory);
