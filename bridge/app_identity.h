#pragma once

// Constant identity texts for the About panel; any thread.
const char* AppProductName();
const char* AppVersionString();
const char* AppWebsiteUrl();
const char* AppCreditsText();
