#pragma once

// TXPManifest: asks for the desktop's visual styles on a form. Qt draws
// every control in the desktop's style anyway, so it does nothing more
// than stand where a form's description names it.

#include "vcl/Component.h"

class TXPManifest : public TComponent {
    VCL_CLASS(TXPManifest, TComponent)
public:
    explicit TXPManifest(TComponent* AOwner);
};
