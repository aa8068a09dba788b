// Runs first in the policy page and records what the policy refuses.
window.externalRan = true;
window.violations = [];
document.addEventListener('securitypolicyviolation', (e) => {
  window.violations.push(e.effectiveDirective + ' ' + (e.blockedURI || ''));
});
