'use strict';

// Check replies that report a download, and the lines the page shows for the Proton runtime.

const {check} = require('./harness.js').replies;

const RUNTIME_MISSING_LINE =
    'The Proton runtime is missing. Press PLAY to download, verify, and install it.';
const RUNTIME_UPDATE_LINE =
    'A Proton runtime update is available. Press PLAY to download, verify, and install it.';

// What the backend says PLAY will fetch of the client ('update', 'repair' or null) and of the
// runtime ('missing', 'update' or null), beside the client flag.
const downloading = (client_download, runtime_download = null) =>
    ({...check({client: true}), client_download, runtime_download});

module.exports = {
  RUNTIME_MISSING_LINE,
  RUNTIME_UPDATE_LINE,
  downloading
};
