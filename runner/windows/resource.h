// Resource identifiers of the program (shared by the resource script and C++).
#pragma once

#define IDI_APP_ICON 101
