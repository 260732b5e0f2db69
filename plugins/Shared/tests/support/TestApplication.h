// The one QApplication of a test process, made on first use (widget tests
// run on the offscreen platform).
#pragma once

class QApplication;

QApplication& testApplication();
