#pragma once

// Everything of the COM runtime stand-in in one include.

#include "com/ClassFactory.h"
#include "com/ComApi.h"
#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "com/ConnectionPoint.h"
#include "com/ErrorInfo.h"
#include "com/Guid.h"
#include "com/HResult.h"
#include "com/IDispatch.h"
#include "com/IUnknown.h"
#include "com/Variant.h"
