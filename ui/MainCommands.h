#pragma once

// Command identifiers of the main window: its menu items and the keyboard
// shortcuts that the dialog base posts to it.
enum : int {
    ID_ADD_ACCOUNT = 32771,
    ID_ALWAYS_ON_TOP = 32776,
    ID_EXIT = 32784,
    ID_VIEW_LOG_FILE = 32786,
    ID_NOTHING = 32787,
    ID_SETTINGS = 32789,
    ID_WEBSITE = 32791,
    ID_SHORTCUTS = 32798,
    ID_HELP = 32799,
    ID_TOGGLE_MIC_MUTE = 32802,
    ID_TOGGLE_SPEAKER_MUTE = 32803,
    ID_EDIT_LOCAL_ACCOUNT = 32808,
    ID_CHECK_FOR_UPDATES = 32813,
    // 40000 + i - 1: activate account i; 40100 + i - 1: edit account i.
    ID_ACCOUNT_FIRST = 40000,
    ID_EDIT_ACCOUNT_FIRST = 40100,
};
