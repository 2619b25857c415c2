#pragma once

// Every kind of control a form is built from.
#include "toolkit/commandbutton.h"
#include "toolkit/dirlistbox.h"
#include "toolkit/drivelistbox.h"
#include "toolkit/filelistbox.h"
#include "toolkit/label.h"
#include "toolkit/textbox.h"
