'use strict';

// The launcher page: status, update check, PLAY and the operator identity. Every decision about
// files, versions, tickets and processes is the backend's; the page only keeps the flags below.

const hasBridge = window.__VORNHOLD__ !== undefined;

let launcherUpdateAvailable = false;
let clientUpdateAvailable = false;
let playable = false;
let keyConfigured = false;
// A check or status refresh that began before PLAY may end while PLAY runs; its syncPlayButton
// must not re-enable PLAY then, or a second PLAY flow could start beside the first.
let playFlowRunning = false;

const OFFLINE_IDENTITY_LINE =
    'Paste your game key to join Ostreval. Leave blank to launch offline.';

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

function showError(error) {
  const text = errorText(error);
  setStatus(text, 'err');
  $('client-blurb').textContent = text;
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
  $('btn-play').disabled = true;
  let launcherUpdate;
  let clientUpdate;
  let targetVersion;
  try {
    const reply = await invoke('check_for_updates');
    launcherUpdate = Boolean(reply.launcher_update_available);
    clientUpdate = Boolean(reply.client_update_available);
    targetVersion = reply.target_launcher_version;
  } catch (error) {
    await checkFailed(error);
    return;
  }
  launcherUpdateAvailable = launcherUpdate;
  clientUpdateAvailable = clientUpdate;
  await refreshStatus();
  const blurb = $('client-blurb');
  if (launcherUpdate) {
    setStatus('LAUNCHER UPDATE', 'ok');
    blurb.textContent = 'A launcher update is available (' + (targetVersion || 'new version') +
        '). UPDATE LAUNCHER downloads, verifies, and installs it — the launcher will close and' +
        ' restart on the new version.';
  } else if (clientUpdate) {
    setStatus('UPDATE AVAILABLE', 'ok');
    blurb.textContent = 'An update is available. Press PLAY to download, verify, and install.';
  } else if (playable) {
    setStatus('READY TO PLAY', 'ok');
    blurb.textContent = 'The client is ready. Press PLAY to launch.';
  } else {
    setStatus('NO CLIENT', 'err');
    blurb.textContent = 'No client is installed and no update is available.';
  }
  syncPlayButton();
}

async function checkFailed(error) {
  clientUpdateAvailable = false;
  await refreshStatus();
  setStatus('UPDATE CHECK FAILED', 'err');
  if (playable) {
    $('client-blurb').textContent =
        errorText(error) + ' A verified client is already installed — PLAY will launch it.';
    syncPlayButton();
  } else {
    showError(error);
  }
}

async function play() {
  if (playFlowRunning) return;
  playFlowRunning = true;
  setStatus('PREPARING…');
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
  if (clientUpdateAvailable) {
    setStatus('UPDATING CLIENT…');
  } else if (!playable) {
    setStatus('INSTALLING CLIENT…');
  }
  await invoke('download_client');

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
  clientUpdateAvailable = false;
  await refreshStatus();
}

async function refreshIdentity() {
  if (!hasBridge) return;
  try {
    const identity = await invoke('get_player_status');
    keyConfigured = Boolean(identity.key_configured);
    const name = identity.display_name;
    if (keyConfigured && typeof name === 'string' && name !== '') {
      $('identity-blurb').textContent = 'Operator ' + name + ' is cleared to join Ostreval.';
      $('inp-name').value = name;
    } else {
      $('identity-blurb').textContent = OFFLINE_IDENTITY_LINE;
    }
  } catch {
    // PLAY still works without it: the backend finds the saved identity on its own.
  }
}

async function saveIdentity() {
  const gameKey = $('inp-key').value.trim();
  const displayName = $('inp-name').value.trim();
  if (gameKey === '' && displayName === '' && keyConfigured) {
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
    $('identity-blurb').textContent = errorText(error);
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
