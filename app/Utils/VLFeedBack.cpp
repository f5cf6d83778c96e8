#include "app/Utils/VLFeedBack.h"

void VLFeedBack::javaScriptForFeedBack(VLWebView * /*webView*/)
{ }
