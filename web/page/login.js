document.getElementById('login').addEventListener('submit', async (e) => {
  e.preventDefault();
  const token = document.getElementById('token').value.trim();
  const answer = await fetch('/api/login', {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify({token})
  });
  if (answer.status === 204) {
    location.href = '/';
  } else {
    document.getElementById('problem').textContent = 'Wrong token / 令牌不对';
  }
});
