/*
 * Sets the attach-only connection mode and detaches from the Office object when destroyed.
 */
#include "office/OfficeAppServer.h"

VCL_PUBLISHED(TOfficeAppServer, p) {}

TOfficeAppServer::TOfficeAppServer() : TOleServer(nullptr) {
    SetAutoConnect(false);
    SetConnectKind(ckAttachToInterface);
}

TOfficeAppServer::~TOfficeAppServer() {
    Disconnect();
}
