/*
 * Defines the category whose name Logging::handleMessage compares against.
 */
#include "app/LogCategory.h"

Q_LOGGING_CATEGORY(lcMsg, "MSG")
