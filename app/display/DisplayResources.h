// The pictures of the viewer panel and the view layout (":/reset.png",
// ":/split_horizontal.png", ...), and those of the dialogs that they share
// (":/plus.png", ":/minus.png"). Safe to call any number of times.
#pragma once

void initDisplayResources();
