'use strict';

// The launcher page: status, update check, PLAY and the operator identity. Every decision about
// files, versions, tickets and processes is the backend's; the page only keeps the flags below.

const hasBridge = window.__VORNHOLD__ !== undefined;

let launcherUpdateAvailable = false;
let clientUpdateAvailable = false;
let playable = false;
let keyConfigured = false;
// What the last check said PLAY will download beside the flag: of the client 'update' (a newer
// version) or 'repair' (the installed version's tree is not whole), of the Proton runtime
// 'missing' or 'update'; null for nothing.
let clientDownload = null;
let runtimeDownload = null;
// What the last successful reads said, for the lines that describe the page's state again.
let targetLauncherVersion = null;
let savedDisplayName = '';
// An error line stays until the next flow starts; that flow puts the state's own line back.
let blurbShowsError = false;
let identityShowsError = false;
// A check or status refresh that began before PLAY may end while PLAY runs; its syncPlayButton
// must not re-enable PLAY then, or a second PLAY flow could start beside the first.
let playFlowRunning = false;

const OFFLINE_IDENTITY_LINE =
    'Paste your game key to join Ostreval. Leave blank to launch offline.';
const CHECKING_LINE = 'Checking for updates…';
const UPDATE_LINE = 'An update is available. Press PLAY to download, verify, and install.';
const REPAIR_LINE =
    'The installed client is incomplete. Press PLAY to download, verify, and install what is' +
    ' missing.';
const RUNTIME_MISSING_LINE =
    'The Proton runtime is missing. Press PLAY to download, verify, and install it.';
const RUNTIME_UPDATE_LINE =
    'A Proton runtime update is available. Press PLAY to download, verify, and install it.';
const READY_LINE = 'The client is ready. Press PLAY to launch.';
const NO_CLIENT_LINE = 'No client is installed and no update is available.';

let identityLine = OFFLINE_IDENTITY_LINE;

function $(id) {
  return document.getElementById(id);
}

function playLabel() {
  if (launcherUpdateAvailable) return 'UPDATE LAUNCHER';
  if (clientUpdateAvailable) return 'UPDATE & PLAY';
  return 'PLAY';
}

function syncPlayButton() {
  const button = $('btn-play');
  button.textContent = playLabel();
  const allowed = playable || clientUpdateAvailable || launcherUpdateAvailable;
  button.disabled = playFlowRunning || !allowed;
}

function hideProgress() {
  $('progress-zone').hidden = true;
}

function setStatus(text, cls) {
  $('status-text').textContent = text;
  $('status-chip').className = cls ? 'status-chip ' + cls : 'status-chip';
  syncPulse();
}

// The status dot pulses while the chip is not ok and motion is allowed: a second at full opacity,
// a second dimmed (the class `dim`). A timer flips it because that wakes the page only at the two
// steps; a CSS animation of the same steps costs about twice the CPU time while nothing else moves.
const PULSE_STEP_MS = 1000;
const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
let pulseTimer = null;

function syncPulse() {
  const dot = document.querySelector('.dot');
  const pulsing = !$('status-chip').classList.contains('ok') && !reducedMotion.matches;
  if (pulsing && pulseTimer === null) {
    pulseTimer = setInterval(() => dot.classList.toggle('dim'), PULSE_STEP_MS);
  } else if (!pulsing && pulseTimer !== null) {
    clearInterval(pulseTimer);
    pulseTimer = null;
    dot.classList.remove('dim');
  }
}

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

function formatBytes(n) {
  if (typeof n !== 'number' || !(n > 0)) return '0 B';
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  // toFixed rounds the exact value to the nearest tenth and takes the larger of two equally near.
  const text = unit === 0 ? String(value) : value.toFixed(1);
  return text + ' ' + BYTE_UNITS[unit];
}

function setProgress(label, percent, done, total) {
  $('progress-zone').hidden = false;
  $('progress-label').textContent = label;
  const percentText = percent + '%';
  $('progress-pct').textContent = percentText;
  $('progress-fill').style.width = percentText;
  if (typeof done === 'number' && typeof total === 'number') {
    $('progress-bytes').textContent = formatBytes(done) + ' / ' + formatBytes(total);
  } else if (typeof done === 'string') {
    $('progress-bytes').textContent = done;
  }
}

// The page's own errors carry a message; a command's rejection is the backend's text itself.
function errorText(error) {
  if (error !== null && typeof error === 'object' && typeof error.message === 'string' &&
      error.message !== '') {
    return error.message;
  }
  return String(error);
}

function setBlurb(text, isError = false) {
  $('client-blurb').textContent = text;
  blurbShowsError = isError;
}

function launcherUpdateLine() {
  return 'A launcher update is available (' + (targetLauncherVersion || 'new version') +
      '). UPDATE LAUNCHER downloads, verifies, and installs it — the launcher will close and' +
      ' restart on the new version.';
}

// PLAY will download while the installed client is current: its tree, or the runtime, is not whole.
function repairPending() {
  return clientDownload === 'repair' || (clientDownload === null && runtimeDownload === 'missing');
}

// The line for a pending download: what is fetched, the client taking precedence.
function downloadLine() {
  if (clientDownload === 'repair') return REPAIR_LINE;
  if (clientDownload === null && runtimeDownload === 'missing') return RUNTIME_MISSING_LINE;
  if (clientDownload === null && runtimeDownload === 'update') return RUNTIME_UPDATE_LINE;
  return UPDATE_LINE;
}

// The explanatory line that the flags stand for.
function stateLine() {
  if (launcherUpdateAvailable) return launcherUpdateLine();
  if (clientUpdateAvailable) return downloadLine();
  if (playable) return READY_LINE;
  return NO_CLIENT_LINE;
}

function clearErrorLine(line) {
  if (blurbShowsError) setBlurb(line);
}

function showError(error) {
  const text = errorText(error);
  setStatus(text, 'err');
  setBlurb(text, true);
}

function setIdentityLine(text, isError = false) {
  $('identity-blurb').textContent = text;
  identityShowsError = isError;
}

async function invoke(command, args = {}) {
  if (!hasBridge) throw new Error('not running inside the launcher');
  return window.__VORNHOLD__.core.invoke(command, args);
}

function progressHandler(label) {
  return (event) => {
    const payload = event?.payload ?? {};
    const percent = typeof payload.percent === 'number' ? payload.percent : 0;
    setProgress(label, percent, payload.bytes_done, payload.bytes_total);
  };
}

async function listenProgress() {
  if (!hasBridge || !window.__VORNHOLD__.event) return;
  const events = window.__VORNHOLD__.event;
  try {
    await events.listen('download-progress', progressHandler('DOWNLOADING'));
    await events.listen('launcher-update-progress', progressHandler('UPDATING LAUNCHER'));
  } catch {
    // Without a subscription the flows still run; they only show no progress.
  }
}

async function refreshStatus() {
  try {
    const status = await invoke('get_status');
    $('client-version').textContent = 'LAUNCHER — ' + (status.launcher_version || '?');
    playable = Boolean(status.playable);
    syncPlayButton();
  } catch {
    if (!hasBridge) {
      $('client-version').textContent = 'LAUNCHER — 0.1.0 (dev)';
      $('status-text').textContent = 'DEV — BROWSER PREVIEW';
    } else {
      setStatus('STATUS ERROR', 'err');
    }
  }
}

async function checkForUpdates() {
  setStatus('CHECKING…');
  clearErrorLine(CHECKING_LINE);
  $('btn-play').disabled = true;
  let launcherUpdate;
  let clientUpdate;
  let targetVersion;
  let downloads;
  try {
    const reply = await invoke('check_for_updates');
    launcherUpdate = Boolean(reply.launcher_update_available);
    clientUpdate = Boolean(reply.client_update_available);
    targetVersion = reply.target_launcher_version;
    downloads = [reply.client_download ?? null, reply.runtime_download ?? null];
  } catch (error) {
    await checkFailed(error);
    return;
  }
  launcherUpdateAvailable = launcherUpdate;
  clientUpdateAvailable = clientUpdate;
  targetLauncherVersion = targetVersion;
  [clientDownload, runtimeDownload] = clientUpdate ? downloads : [null, null];
  await refreshStatus();
  if (launcherUpdate) {
    setStatus('LAUNCHER UPDATE', 'ok');
    setBlurb(stateLine());
    syncPlayButton();
    return;
  }
  if (clientUpdate) {
    setStatus(repairPending() ? 'REPAIR AVAILABLE' : 'UPDATE AVAILABLE', 'ok');
  } else if (playable) {
    setStatus('READY TO PLAY', 'ok');
  } else {
    setStatus('NO CLIENT', 'err');
  }
  setBlurb(stateLine());
  syncPlayButton();
}

async function checkFailed(error) {
  clientUpdateAvailable = false;
  clientDownload = null;
  runtimeDownload = null;
  await refreshStatus();
  setStatus('UPDATE CHECK FAILED', 'err');
  if (playable) {
    setBlurb(
        errorText(error) + ' A verified client is already installed — PLAY will launch it.', true);
    syncPlayButton();
  } else {
    showError(error);
  }
}

async function play() {
  if (playFlowRunning) return;
  playFlowRunning = true;
  setStatus('PREPARING…');
  clearErrorLine(stateLine());
  $('btn-play').disabled = true;
  $('btn-check').disabled = true;
  try {
    await (launcherUpdateAvailable ? updateLauncher() : installAndLaunch());
  } catch (error) {
    hideProgress();
    showError(error);
  } finally {
    playFlowRunning = false;
    $('btn-check').disabled = false;
    syncPlayButton();
  }
}

async function updateLauncher() {
  hideProgress();
  setStatus('UPDATING LAUNCHER…');
  await invoke('apply_launcher_update');
  launcherUpdateAvailable = false;
  await refreshStatus();
  setStatus('LAUNCHER UPDATE', 'ok');
}

async function installAndLaunch() {
  hideProgress();
  if (clientUpdateAvailable && !repairPending()) {
    setStatus('UPDATING CLIENT…');
  } else if (!playable) {
    setStatus('INSTALLING CLIENT…');
  }
  await invoke('download_client');
  // The backend has brought the client up to date (or, offline, found it playable): nothing is
  // pending any more, whatever the launch does.
  clientUpdateAvailable = false;
  clientDownload = null;
  runtimeDownload = null;
  setBlurb(READY_LINE);
  await refreshStatus();

  const gameKey = $('inp-key').value.trim();
  // The callsign field also shows the saved name, so without a typed key it is not sent.
  const displayName = gameKey !== '' ? $('inp-name').value.trim() : '';
  const ticketExpected = (gameKey !== '' && displayName !== '') || keyConfigured;
  hideProgress();
  setStatus(ticketExpected ? 'MINTING TICKET…' : 'LAUNCHING…');
  await invoke('launch_game', {gameKey, displayName});

  if (gameKey !== '') $('inp-key').value = '';
  await refreshIdentity();
  setStatus(ticketExpected ? 'LAUNCHED — JOINING OSTREVAL' : 'LAUNCHED', 'ok');
  await refreshStatus();
}

async function refreshIdentity() {
  if (!hasBridge) return;
  try {
    const identity = await invoke('get_player_status');
    keyConfigured = Boolean(identity.key_configured);
    const name = identity.display_name;
    if (keyConfigured && typeof name === 'string' && name !== '') {
      savedDisplayName = name;
      identityLine = 'Operator ' + name + ' is cleared to join Ostreval.';
      $('inp-name').value = name;
    } else {
      savedDisplayName = '';
      identityLine = OFFLINE_IDENTITY_LINE;
    }
    setIdentityLine(identityLine);
  } catch {
    // PLAY still works without it: the backend finds the saved identity on its own.
  }
}

async function saveIdentity() {
  const gameKey = $('inp-key').value.trim();
  const displayName = $('inp-name').value.trim();
  if (identityShowsError) setIdentityLine(identityLine);
  // The saved callsign stays in its field after a save, so a second click of a double click
  // finds it there with the key field emptied: that is no new identity either.
  if (gameKey === '' && keyConfigured && (displayName === '' || displayName === savedDisplayName)) {
    await refreshIdentity();
    return;
  }
  if (!hasBridge) {
    setStatus('SAVE UNAVAILABLE (DEV)', 'err');
    return;
  }
  const button = $('btn-save-id');
  button.disabled = true;
  try {
    if (gameKey === '' || displayName === '') {
      throw new Error('enter both the game key and a callsign, or leave both blank');
    }
    await invoke('save_player_config', {gameKey, displayName});
    $('inp-key').value = '';
    await refreshIdentity();
    setStatus('OPERATOR SAVED', 'ok');
  } catch (error) {
    setStatus('ERROR', 'err');
    setIdentityLine(errorText(error), true);
  } finally {
    button.disabled = false;
  }
}

$('btn-play').addEventListener('click', () => play());
$('btn-check').addEventListener('click', () => checkForUpdates());
$('btn-save-id').addEventListener('click', () => saveIdentity());

reducedMotion.addEventListener('change', syncPulse);
syncPulse();
listenProgress();
refreshStatus();
refreshIdentity();
if (hasBridge) checkForUpdates();
