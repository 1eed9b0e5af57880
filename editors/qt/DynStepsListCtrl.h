#pragma once
#include "StepsListCtrl.h"

// The step list of the dynamic step page: the program as the dynamic rows
// show it (values by the value mask, two-digit numbers); rows can be
// inserted and deleted, but no cell is edited in place.
class CDynStepsListCtrl : public CStepsListCtrl {
    Q_OBJECT
public:
    explicit CDynStepsListCtrl(QWidget* parent = nullptr);
};
