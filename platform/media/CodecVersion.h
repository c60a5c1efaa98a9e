#pragma once

#include <QString>

// The version of the codec library the program runs with, as "major.minor.micro"
// of libavcodec (for credits and reports).
QString codecLibraryVersion();
