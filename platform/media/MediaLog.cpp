/*
 * Defines the logging category to which the media layer writes.
 */
#include "platform/media/MediaLog.h"

Q_LOGGING_CATEGORY(lcMedia, "MSG")
