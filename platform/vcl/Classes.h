#pragma once

// The general classes in one include: objects and published properties,
// persistent objects and the class registry, string lists, lists with change
// notification, components and collections.

#include "vcl/Collection.h"
#include "vcl/Component.h"
#include "vcl/ObjectList.h"
#include "vcl/Persistent.h"
#include "vcl/StringList.h"
#include "vcl/TypInfo.h"
