#pragma once

#include <QLoggingCategory>

// The media layer logs in the program's "MSG" category like every other part;
// it sits below the application layer, so it declares the category itself.
Q_DECLARE_LOGGING_CATEGORY(lcMedia)
