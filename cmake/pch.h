#pragma once
// Precompiled for every library: the Qt headers nearly every file includes.
#include <QtCore/QtCore>
#include <QtGui/QtGui>
