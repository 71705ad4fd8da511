#pragma once

#include <QString>

// The login name of the desktop user running the console, which an
// acknowledgement records; "unknown" when the system cannot say.
QString operatorLogin();
