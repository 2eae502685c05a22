// The toolkit controls the receiver views are built of.
#pragma once

#include "gui/controls/ctrlEdit_Base.h"
#include "gui/controls/ctrlEdit_Coord.h"
#include "gui/controls/ctrlEdit_Date.h"
#include "gui/controls/ctrlEdit_Time.h"
#include "gui/controls/ctrlEdit_Val.h"
#include "gui/controls/ctrlGrid.h"
#include "gui/controls/ctrlLabel.h"
