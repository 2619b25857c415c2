#pragma once

// Every kind of control a form is built from.
#include "window/toolkit/commandbutton.h"
#include "window/toolkit/dirlistbox.h"
#include "window/toolkit/drivelistbox.h"
#include "window/toolkit/filelistbox.h"
#include "window/toolkit/label.h"
#include "window/toolkit/textbox.h"
