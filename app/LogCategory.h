#pragma once

#include <QLoggingCategory>

// The program's own category "MSG": its debug messages are information lines
// that are always written, its warnings are shown as "ERROR". Plain qDebug and
// qWarning calls and Qt's own messages arrive in other categories.
Q_DECLARE_LOGGING_CATEGORY(lcMsg)
