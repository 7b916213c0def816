/*
 * Registers the component class; the constructor only passes its owner on.
 */
#include "forms/XPMan.h"

VCL_IMPLEMENT_CLASS(TXPManifest)

TXPManifest::TXPManifest(TComponent* AOwner) : TComponent(AOwner) {}
