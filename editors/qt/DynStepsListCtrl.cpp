/*
 * Switches the grid of the base step list to dynamic.
 */
#include "DynStepsListCtrl.h"

CDynStepsListCtrl::CDynStepsListCtrl(QWidget* parent) : CStepsListCtrl(parent) { Grid().SetDynamic(true); }
