#include "window/FWMoreInfoNewsItem.h"
