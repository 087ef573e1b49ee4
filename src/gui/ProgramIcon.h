#pragma once

#include <QIcon>

namespace veltrano {

// The program's icon, of the window and of the notification area: a blue rounded square with a white "V",
// drawn at the sizes the desktop asks for most.
QIcon programIcon();

} // namespace veltrano
